#include "metrics/CMetricsFeed.h"

#include <utility>

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CMetricsFeed::CMetricsFeed(CDocListener& next) : m_next(next), m_nStartMs(NowMs()) {}

CMetricsFeed::~CMetricsFeed() {
  Stop();
}

bool CMetricsFeed::Start(const std::string& strPath, FCounters counters,
                         FStdoutDropped stdoutDropped, CMetricsWriter::FProblem onProblem,
                         std::chrono::milliseconds interval) {
  if (m_bStartTried)
    return m_pWriter != nullptr;
  m_bStartTried = true;
  m_counters = std::move(counters);
  m_stdoutDropped = std::move(stdoutDropped);
  auto pWriter = std::make_unique<CMetricsWriter>(
      strPath, [this] { return MakeText(); }, onProblem, interval);
  // The first write waits for the document's first event: the file never shows a logger that
  // has not started, and a problem with it is told after the first status line, not before.
  if (!pWriter->Start(CMetricsWriter::EFirstWrite::kAtFirstPoke)) {
    if (onProblem)
      onProblem("cannot start writing the metrics to " + strPath +
                ": no thread; the logging "
                "goes on");
    return false;
  }
  m_pWriter = std::move(pWriter);
  return true;
}

void CMetricsFeed::Stop() {
  if (m_pWriter)
    m_pWriter->Stop();
}

void CMetricsFeed::OnLineStored(std::string_view strLine) {
  // The count is the worker's own; the file takes it up at its next write.
  m_next.OnLineStored(strLine);
}

void CMetricsFeed::OnAcquisitionStatus(const CAcquisitionStatus& status) {
  m_next.OnAcquisitionStatus(status);
  {
    std::lock_guard lock(m_mx);
    const bool bStopped = status.eKind == CAcquisitionStatus::EKind::kStopped;
    // The stop tells the counts alone: the last file keeps the port's series.
    if (!bStopped)
      m_strPort = status.strPort;
    m_bPortUp = !bStopped && status.ePort == CAcquisitionStatus::EPortState::kOpen;
    m_bStoringFailing = !status.bStoring;
  }
  // m_pWriter is set before the document starts and kept until the feed goes.
  if (m_pWriter)
    m_pWriter->Poke();
}

void CMetricsFeed::OnSaveFailed() {
  m_next.OnSaveFailed();
}

void CMetricsFeed::OnWorkerAlive() {
  m_next.OnWorkerAlive();
}

std::string CMetricsFeed::MakeText() const {
  CMetricsSnapshot snapshot;
  snapshot.strVersion = TALLYSCRIBE_VERSION;
  snapshot.nStartMs = m_nStartMs;
  {
    std::lock_guard lock(m_mx);
    snapshot.strPort = m_strPort;
    snapshot.bPortUp = m_bPortUp;
    snapshot.bStoringFailing = m_bStoringFailing;
  }
  if (m_counters)
    snapshot.counters = m_counters();
  if (m_forward)
    snapshot.forward = m_forward();
  if (m_stdoutDropped)
    snapshot.nStdoutDropped = m_stdoutDropped();
  return FormatMetrics(snapshot);
}
