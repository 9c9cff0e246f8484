#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tests/faults/CLoggerHarness.h"

// Plays the device: sends numbered frames into a harness's port from a thread of its own until
// Stop() or nLimit frames. At the line rate, frames go out as they fall due; in a burst, as fast
// as the port takes them. A port nobody reads (the logger is down) makes a send give up after a
// moment; the frames it held are counted as sent all the same, as a real device's would be.
class CFrameFeeder {
 public:
  enum class EPace { kLineRate, kBurst };

  CFrameFeeder(CLoggerHarness& harness, EPace ePace, std::uint64_t nLimit = 100000);
  ~CFrameFeeder();
  CFrameFeeder(const CFrameFeeder&) = delete;
  CFrameFeeder& operator=(const CFrameFeeder&) = delete;

  // Ends the feeding and waits for the thread; Next() no longer changes after it.
  void Stop();
  // The number of the next frame to send.
  std::uint64_t Next() const { return m_nNext.load(); }

 private:
  void Feed(CLoggerHarness& harness, EPace ePace, std::uint64_t nLimit);

  std::atomic<std::uint64_t> m_nNext{0};
  std::mutex m_mx;
  std::condition_variable m_wake;
  bool m_bStop = false;
  std::thread m_thread;
};
