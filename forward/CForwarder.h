#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "acquisition/CDocListener.h"
#include "acquisition/CStoredMark.h"
#include "forward/CForwardShared.h"
#include "forward/ForwardSettings.h"

// Publishes every stored line to an MQTT broker, in order, with QoS 1, reading the day files
// as its outbox: a thread of its own reads the records after the cursor, keeps a bounded
// number in flight, and moves the cursor on as the broker acknowledges them. Storing never
// waits for it. After a lost connection, a restart or a power cut it sends again from the
// cursor, so a line reaches the broker at least once; the cursor is saved once a second, so a
// crash sends again at most the lines of the last second or so, each with its key.
//
// Stands between the document and the next listener like the metrics feed: every call is
// passed on. Start and Stop on the owning thread; the listener calls come from the worker.
class CForwarder : public CDocListener {
 public:
  explicit CForwarder(CDocListener& next);
  ~CForwarder() override;
  CForwarder(const CForwarder&) = delete;
  CForwarder& operator=(const CForwarder&) = delete;

  // Checks the settings (the URL, the topic, the credentials and CA files) and starts the
  // thread, which tells how the broker is through status (on its own thread). false with
  // strWhy, for a user, when forwarding cannot start.
  [[nodiscard]] bool Start(const CForwardSettings& settings, FForwardStatus status,
                           std::string& strWhy);
  bool IsStarted() const { return m_thread.joinable(); }
  // Saves the cursor and stops.
  void Stop();
  // Any thread; none before Start.
  std::optional<CForwardCounters> GetCounters() const;

  // CDocListener
  void OnLineStored(std::string_view strLine) override { m_next.OnLineStored(strLine); }
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override {
    m_next.OnAcquisitionStatus(status);
  }
  void OnSaveFailed() override { m_next.OnSaveFailed(); }
  void OnWorkerAlive() override { m_next.OnWorkerAlive(); }
  void OnStoredUpTo(const CStoredMark& mark) override;

 private:
  CDocListener& m_next;
  CForwardShared m_shared;
  std::atomic<bool> m_bStarted{false};
  std::thread m_thread;
};

// The topic a logger of a port publishes to unless told: tallyscribe/<host>/<port's name>,
// with the characters a topic cannot hold ('+', '#') replaced.
std::string DefaultForwardTopic(const std::string& strHost, const std::string& strPort);
