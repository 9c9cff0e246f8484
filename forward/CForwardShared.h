#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "acquisition/CStoredMark.h"

// How forwarding goes, for the metrics.
struct CForwardCounters {
  std::uint64_t nForwarded = 0;  // lines the broker took since the start
  std::uint64_t nWaiting = 0;    // stored lines it has not taken yet
  bool bConnected = false;
};

// What the forwarder's thread shares with the worker (the marks) and the owner (the stop, the
// counters).
struct CForwardShared {
  // Worker thread: the newest mark replaces one the thread has not taken yet.
  void PutMark(const CStoredMark& mark) {
    std::lock_guard lock(mx);
    pendingMark = mark;
  }
  std::optional<CStoredMark> TakeMark() {
    std::lock_guard lock(mx);
    std::optional<CStoredMark> mark = std::move(pendingMark);
    pendingMark.reset();
    return mark;
  }
  // Waits unless a stop comes first; true when the thread must stop.
  bool WaitUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mx);
    return cvStop.wait_for(lock, duration, [this] { return bStop; });
  }
  bool IsStopping() {
    std::lock_guard lock(mx);
    return bStop;
  }
  void RequestStop() {
    {
      std::lock_guard lock(mx);
      bStop = true;
    }
    cvStop.notify_all();
  }
  CForwardCounters Counters() const {  // any thread
    return CForwardCounters{nForwarded.load(), nWaiting.load(), bConnected.load()};
  }

  std::mutex mx;  // guards the three below
  std::condition_variable cvStop;
  bool bStop = false;
  std::optional<CStoredMark> pendingMark;

  std::atomic<std::uint64_t> nForwarded{0};
  std::atomic<std::uint64_t> nWaiting{0};
  std::atomic<bool> bConnected{false};
};
