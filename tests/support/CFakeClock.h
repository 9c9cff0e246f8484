#pragma once

#include <deque>
#include <mutex>

#include "platform/Clock.h"

// A clock that tests set by hand. Now() hands out queued readings first, one per call,
// then the set reading. Safe to use from several threads.
class CFakeClock final : public CClock {
 public:
  explicit CFakeClock(const CLocalTime& now = CLocalTime{2024, 7, 9, 6, 5, 4}) : m_now(now) {}

  CLocalTime Now() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nReads;
    if (!m_queued.empty()) {
      const CLocalTime next = m_queued.front();
      m_queued.pop_front();
      return next;
    }
    return m_now;
  }

  // The reading from now on, once the queue is used up.
  void Set(const CLocalTime& now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_now = now;
  }

  // One reading for a single later call of Now(), before the set one.
  void Queue(const CLocalTime& once) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued.push_back(once);
  }

  // How many times Now() was called.
  int Reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nReads;
  }

 private:
  mutable std::mutex m_mutex;
  CLocalTime m_now;
  mutable std::deque<CLocalTime> m_queued;
  mutable int m_nReads = 0;
};
