#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Watches the day files of one folder with inotify and notes when each record appears: the
// n-th record of the folder (in write order) is seen when the files' total size first
// reaches (n + 1) * 34 bytes. One thread starts and stops it; Records() may be read from any.
class CRecordWatcher {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit CRecordWatcher(std::string strFolder);
  ~CRecordWatcher();
  CRecordWatcher(const CRecordWatcher&) = delete;
  CRecordWatcher& operator=(const CRecordWatcher&) = delete;

  bool Start();
  void Stop();
  std::uint64_t Records() const { return m_nRecords.load(std::memory_order_acquire); }
  // When each record was first seen, by index; complete once stopped.
  std::vector<TimePoint> Arrivals() const;

 private:
  void Run();
  void Scan();

  const std::string m_strFolder;
  int m_hInotify = -1;
  std::set<std::string> m_names;  // watcher thread only
  std::atomic<std::uint64_t> m_nRecords{0};
  std::atomic<bool> m_bStop{false};
  mutable std::mutex m_mxArrivals;  // guards m_arrivals
  std::vector<TimePoint> m_arrivals;
  std::thread m_thread;
};
