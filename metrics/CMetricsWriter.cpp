/*
 * Keeps one file fresh from a background thread that waits on a condition variable, then asks the
 * text callback for new contents and replaces the file. The mutex covers just the two flags, so
 * building the text and writing it run unlocked and Poke never waits for them. Stop sets its flag,
 * wakes the thread and joins it, so the last write has ended when it returns.
 */
#include "metrics/CMetricsWriter.h"

#include <system_error>
#include <utility>

#include "platform/WholeFile.h"

CMetricsWriter::CMetricsWriter(std::string strPath, FText makeText, FProblem onProblem,
                               std::chrono::milliseconds interval)
    : m_strPath(std::move(strPath)),
      m_makeText(std::move(makeText)),
      m_onProblem(std::move(onProblem)),
      m_interval(interval) {}

CMetricsWriter::~CMetricsWriter() {
  Stop();
}

bool CMetricsWriter::Start(EFirstWrite eFirst) {
  if (m_thread.joinable())
    return true;
  m_bPoked = eFirst == EFirstWrite::kAtOnce;
  try {
    m_thread = std::thread(&CMetricsWriter::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CMetricsWriter::Poke() {
  {
    std::lock_guard lock(m_mx);
    m_bPoked = true;
  }
  m_cv.notify_one();
}

void CMetricsWriter::Stop() {
  if (!m_thread.joinable())
    return;
  {
    std::lock_guard lock(m_mx);
    m_bStop = true;
  }
  m_cv.notify_one();
  m_thread.join();
}

void CMetricsWriter::Run() {
  for (;;) {
    bool bStop = false;
    {
      std::unique_lock lock(m_mx);
      const auto due = [this] { return m_bPoked || m_bStop; };
      if (m_bWritten)
        m_cv.wait_for(lock, m_interval, due);
      else
        m_cv.wait(lock, due);
      m_bPoked = false;
      // Copied before the write, so a stop that arrives during the write is not lost: the loop
      // comes round, finds it due at once and writes one last time.
      bStop = m_bStop;
    }
    m_bWritten = true;
    // Pokes that come while this write runs are taken up by the next one.
    WriteOnce();
    if (bStop)
      return;
  }
}

void CMetricsWriter::WriteOnce() {
  std::string strWhy;
  if (ReplaceWholeFile(m_strPath, m_makeText(), EReplace::kInPlace, strWhy)) {
    if (!m_strLastProblem.empty()) {
      m_strLastProblem.clear();
      if (m_onProblem)
        m_onProblem("metrics written again to " + m_strPath);
    }
    return;
  }
  // A failure is told once, not every 15 s; a different one is news.
  if (strWhy == m_strLastProblem)
    return;
  m_strLastProblem = strWhy;
  if (m_onProblem)
    m_onProblem(strWhy + "; the logging goes on");
}
