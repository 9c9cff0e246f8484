/*
 * Drains a pipe on its own thread, so the writing program is not held up by a full pipe. The order
 * is Open(), passing WriteEnd() to the child, StartReading(), Join(). Reading ends at end of file,
 * which comes only once every copy of the write end is closed, this process's included.
 */
#include "bench/endtoend/CPipeReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

CPipeReader::CPipeReader(bool bKeepText, bool bTimeLines)
    : m_bKeepText(bKeepText), m_bTimeLines(bTimeLines) {}

CPipeReader::~CPipeReader() {
  if (m_hWrite >= 0)
    ::close(m_hWrite);
  Join();
  if (m_hRead >= 0)
    ::close(m_hRead);
}

bool CPipeReader::Open() {
  int ah[2];
  if (::pipe2(ah, O_CLOEXEC) != 0)
    return false;
  m_hRead = ah[0];
  m_hWrite = ah[1];
  return true;
}

void CPipeReader::StartReading() {
  ::close(m_hWrite);
  m_hWrite = -1;
  m_thread = std::thread([this] { Run(); });
}

void CPipeReader::Join() {
  if (m_thread.joinable())
    m_thread.join();
}

void CPipeReader::Run() {
  char acBuffer[65536];
  for (;;) {
    const ssize_t nGot = ::read(m_hRead, acBuffer, sizeof acBuffer);
    if (nGot < 0 && errno == EINTR)
      continue;
    if (nGot <= 0)
      return;
    // One time serves the whole chunk: three newlines in one read get three equal times.
    const auto now = std::chrono::steady_clock::now();
    const auto nNewLines = std::count(acBuffer, acBuffer + nGot, '\n');
    if (m_bKeepText || m_bTimeLines) {
      std::lock_guard lock(m_mxText);
      if (m_bKeepText)
        m_strText.append(acBuffer, static_cast<std::size_t>(nGot));
      if (m_bTimeLines)
        m_lineTimes.insert(m_lineTimes.end(), static_cast<std::size_t>(nNewLines), now);
    }
    // Raised after the text is stored, so whoever sees the new count also finds those lines in
    // Text().
    m_nLines.fetch_add(static_cast<std::uint64_t>(nNewLines), std::memory_order_acq_rel);
  }
}

std::string CPipeReader::Text() const {
  std::lock_guard lock(m_mxText);
  return m_strText;
}

std::vector<CPipeReader::TimePoint> CPipeReader::LineTimes() const {
  std::lock_guard lock(m_mxText);
  return m_lineTimes;
}

bool CPipeReader::WaitForText(const std::string& strText,
                              std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // Searches all the text so far, so a match split over two reads is found; it needs bKeepText.
  while (Text().find(strText) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
