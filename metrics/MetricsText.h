#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/CAcquisitionCounters.h"

// How forwarding to the MQTT broker goes.
struct CForwardSnapshot {
  std::uint64_t nForwarded = 0;
  std::uint64_t nWaiting = 0;
  bool bConnected = false;
};

// What one metrics file tells, gathered at one moment.
struct CMetricsSnapshot {
  std::string strVersion;
  std::string strPort;  // the configured port, the "port" label of every sample
  bool bPortUp = false;
  bool bStoringFailing = false;
  std::int64_t nStartMs = 0;  // the process's start, in milliseconds since 1970 (UTC)
  CAcquisitionCounters counters;
  std::optional<std::uint64_t> nStdoutDropped;  // none without a stdout printer (the window)
  std::optional<CForwardSnapshot> forward;      // none without forwarding
};

// The snapshot in Prometheus' text exposition format: every family with its HELP and TYPE,
// one prefix, base units, "_total" counters. Every sample carries the port label, so that the
// files of several loggers on one machine never give the same series twice.
std::string FormatMetrics(const CMetricsSnapshot& snapshot);

// A label value as the format wants it between its double quotes.
std::string EscapeLabelValue(std::string_view strValue);
