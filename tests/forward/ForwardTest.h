#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/forward/CDeliveryReport.h"
#include "tests/forward/CMosquittoBroker.h"
#include "tests/forward/CMqttSubscriber.h"
#include "tests/support/CTempDir.h"

// The real logger on a pseudo-terminal of its own, forwarding to a real broker on this host,
// and a subscriber with a persistent session that was listening before the logger started.
// Day files go to their own folder; the broker's files and the metrics file to another.
class ForwardTest : public ::testing::Test {
 protected:
  static constexpr const char* kTopic = "tallyscribe/test/forward";
  // Reconnecting after a long outage may wait out the longest back-off (30 s).
  static constexpr std::chrono::seconds kReconnectDeadline{60};
  static constexpr std::chrono::seconds kDeliveryDeadline{120};

  ForwardTest() : m_broker(m_work.File("broker")), m_subscriber("tallyscribe-test-subscriber") {}

  // Starts the broker and subscribes; fails the test when either cannot.
  void StartBrokerAndSubscriber();
  // The logger's arguments for forwarding to strUrl, with a metrics file, then extra.
  std::vector<std::string> LoggerArgs(const std::string& strUrl,
                                      const std::vector<std::string>& extra = {}) const;
  std::string MetricsPath() const { return m_work.File("metrics.prom"); }
  // One metric's value from the logger's metrics file; nothing when absent or unreadable.
  std::optional<double> Metric(const std::string& strName) const;

  // Sends frame nFrame after all others and waits until logger has announced it stored: then
  // every frame sent before it that the logger read is in the day files.
  [[nodiscard]] bool SendLastFrame(const CChildProcess& logger, std::uint64_t nFrame);
  // Waits until the subscriber holds a message for every stored record, then compares.
  CDeliveryReport WaitForDelivery();

  CTempDir m_work;
  CTempDir m_out;
  CMosquittoBroker m_broker;
  CMqttSubscriber m_subscriber;
  CLoggerHarness m_harness;
};

// How often strNeedle occurs in strText.
std::size_t CountOf(const std::string& strText, const std::string& strNeedle);
// Waits until the logger's stderr holds strNeedle at least nTimes.
bool WaitForStatus(const CChildProcess& logger, const std::string& strNeedle, std::size_t nTimes,
                   std::chrono::milliseconds deadline);
