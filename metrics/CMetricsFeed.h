#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "acquisition/CAcquisitionCounters.h"
#include "acquisition/CDocListener.h"
#include "metrics/CMetricsWriter.h"
#include "metrics/MetricsText.h"

// Stands between the document and a front-end's listener: passes every call on unchanged and,
// once started, keeps the metrics file up to date. From the status events it keeps what the
// counts do not hold (the port, whether it is open, whether storing fails) and pokes the
// writer at each, so a change of port or store shows in the file at once.
//
// Start and Stop on the owning thread; the listener calls come from the worker (and the closing
// thread) as the document makes them. The next listener must outlive the feed.
class CMetricsFeed : public CDocListener {
 public:
  using FCounters = std::function<CAcquisitionCounters()>;
  using FStdoutDropped = std::function<std::uint64_t()>;
  // Forwarding's counts; none while it does not run.
  using FForward = std::function<std::optional<CForwardSnapshot>()>;

  explicit CMetricsFeed(CDocListener& next);
  ~CMetricsFeed() override;
  CMetricsFeed(const CMetricsFeed&) = delete;
  CMetricsFeed& operator=(const CMetricsFeed&) = delete;

  // Starts writing strPath, first at the next status event (or Stop). counters and
  // stdoutDropped (empty: no stdout) are called on the writer's thread until Stop. false, told
  // through onProblem, when no thread can be had.
  bool Start(const std::string& strPath, FCounters counters, FStdoutDropped stdoutDropped,
             CMetricsWriter::FProblem onProblem,
             std::chrono::milliseconds interval = CMetricsWriter::kInterval);
  bool IsStarted() const { return m_pWriter != nullptr; }
  // Before Start: where the file takes forwarding's counts from (the writer's thread calls it).
  void SetForward(FForward forward) { m_forward = std::move(forward); }
  // Writes the file a last time, with what the last event told, and stops.
  void Stop();

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;
  void OnSaveFailed() override;
  void OnWorkerAlive() override;
  void OnStoredUpTo(const CStoredMark& mark) override { m_next.OnStoredUpTo(mark); }

 private:
  std::string MakeText() const;

  CDocListener& m_next;
  const std::int64_t m_nStartMs;
  FCounters m_counters;
  FStdoutDropped m_stdoutDropped;
  FForward m_forward;

  mutable std::mutex m_mx;  // guards the three below
  std::string m_strPort;
  bool m_bPortUp = false;
  bool m_bStoringFailing = false;

  bool m_bStartTried = false;  // once only: the worker may already read m_pWriter after it
  std::unique_ptr<CMetricsWriter> m_pWriter;
};
