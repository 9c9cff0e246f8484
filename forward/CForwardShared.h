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
    {
      std::lock_guard lock(mx);
      pendingMark = mark;
    }
    cvWake.notify_one();
  }
  std::optional<CStoredMark> TakeMark() {
    std::lock_guard lock(mx);
    std::optional<CStoredMark> mark = std::move(pendingMark);
    pendingMark.reset();
    return mark;
  }
  // Waits until a mark or a stop comes, at most duration; true when the thread must stop.
  template <class Duration>
  bool WaitForMark(Duration duration) {
    std::unique_lock lock(mx);
    return cvWake.wait_for(lock, duration, [this] { return bStop || pendingMark.has_value(); }) &&
           bStop;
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
    cvWake.notify_all();
  }
  CForwardCounters Counters() const {  // any thread
    return CForwardCounters{nForwarded.load(), nWaiting.load(), bConnected.load()};
  }

  std::mutex mx;                   // guards the three below
  std::condition_variable cvWake;  // a mark or the stop
  bool bStop = false;
  std::optional<CStoredMark> pendingMark;

  std::atomic<std::uint64_t> nForwarded{0};
  std::atomic<std::uint64_t> nWaiting{0};
  std::atomic<bool> bConnected{false};
};
