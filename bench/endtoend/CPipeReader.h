#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The read end of a pipe, drained by a thread of its own: counts the lines that pass and
// keeps the text when asked to. Give the write end to a child, then close it here.
class CPipeReader {
 public:
  explicit CPipeReader(bool bKeepText);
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

 private:
  void Run();

  const bool m_bKeepText;
  int m_hRead = -1;
  int m_hWrite = -1;
  std::atomic<std::uint64_t> m_nLines{0};
  mutable std::mutex m_mutex;
  std::string m_strText;
  std::thread m_thread;
};
