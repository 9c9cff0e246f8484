#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The read end of a pipe, drained by a thread of its own: counts the lines that pass and
// keeps the text, or when each line came, when asked to. Give the write end to a child, then
// close it here.
class CPipeReader {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit CPipeReader(bool bKeepText, bool bTimeLines = false);
  ~CPipeReader();
  CPipeReader(const CPipeReader&) = delete;
  CPipeReader& operator=(const CPipeReader&) = delete;

  bool Open();
  int WriteEnd() const { return m_hWrite; }
  // Closes this process's write end and starts draining.
  void StartReading();
  // Waits until the writers have closed the pipe and everything is read.
  void Join();

  std::uint64_t Lines() const { return m_nLines.load(std::memory_order_acquire); }
  std::string Text() const;
  bool WaitForText(const std::string& strText, std::chrono::milliseconds deadline) const;
  // When each line's end was read, by index; complete once joined.
  std::vector<TimePoint> LineTimes() const;

 private:
  void Run();

  const bool m_bKeepText;
  const bool m_bTimeLines;
  int m_hRead = -1;
  int m_hWrite = -1;
  std::atomic<std::uint64_t> m_nLines{0};
  mutable std::mutex m_mxText;  // guards m_strText and m_lineTimes
  std::string m_strText;
  std::vector<TimePoint> m_lineTimes;
  std::thread m_thread;
};
