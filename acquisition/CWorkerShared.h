#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "acquisition/CAcquisitionCounters.h"
#include "acquisition/CDocListener.h"
#include "acquisition/CRecentLines.h"
#include "acquisition/CSyncHistogram.h"
#include "logstore/CDailyLogStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"

// One complete set of the values the worker runs with.
struct CWorkerSettings {
  std::string strPort;
  std::string strFolder;
  bool bCompatOldVer = false;
  std::string strSealKeyFolder;  // empty: the day files are not sealed
};

// Everything the worker touches, shared by the document and the worker thread, so that a
// worker that outlives the close by being stuck in a system call still finds it alive.
struct CWorkerShared {
  CWorkerShared(CDocListener& listener, std::shared_ptr<CSerialPortOpener> pOpener,
                std::shared_ptr<CFileSystem> pFileSystem, std::shared_ptr<const CClock> pClock)
      : pListener(&listener),
        pOpener(std::move(pOpener)),
        pFileSystem(std::move(pFileSystem)),
        pClock(std::move(pClock)),
        store(*this->pFileSystem, *this->pClock) {}

  // The listener goes away with the close: a worker left behind must not reach it after that.
  void Notify(std::string_view strLine) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnLineStored(strLine);
  }
  void Report(const CAcquisitionStatus& status) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnAcquisitionStatus(status);
  }
  void TellAlive() {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnWorkerAlive();
  }
  void TellStoredUpTo(const CStoredMark& mark) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnStoredUpTo(mark);
  }
  void Disconnect() {
    std::lock_guard lock(mxListener);
    pListener = nullptr;
  }

  // Sleeps unless a stop request comes first; true when the worker must stop.
  bool SleepUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mxWake);
    return cvWake.wait_for(lock, duration, [this] { return bStop.load() != 0; });
  }

  CWorkerSettings TakeSettings() {
    std::lock_guard lock(mxSettings);
    return settings;
  }

  std::mutex mxListener;
  CDocListener* pListener;
  // Owned together with the worker: declared before the store, which uses them.
  std::shared_ptr<CSerialPortOpener> pOpener;
  std::shared_ptr<CFileSystem> pFileSystem;
  std::shared_ptr<const CClock> pClock;
  CDailyLogStore store;
  CRecentLines recent;  // what the window shows of today's file

  // The settings hand-over: written whole under the lock before bReconfigure is raised, so the
  // worker always takes up one complete set; a change made while it applies the previous one
  // raises the flag again and is taken up at the next pass.
  std::mutex mxSettings;
  CWorkerSettings settings;
  std::atomic<int> bReconfigure{0};

  std::atomic<int> bStop{0};  // once set, never cleared
  std::mutex mxWake;
  std::condition_variable cvWake;

  // Counted by the worker, read by the closing thread for its last report and by any thread
  // for a snapshot of the counts.
  std::atomic<std::uint64_t> nStored{0};
  std::atomic<std::uint64_t> nNotStored{0};
  std::atomic<std::uint64_t> nPortLosses{0};
  std::atomic<std::uint64_t> nSyncFailed{0};
  std::atomic<std::uint64_t> nIncompleteFrames{0};
  std::array<std::atomic<std::uint64_t>, CAcquisitionCounters::kReasons> nNotStoredBy{};
  std::atomic<std::int64_t> nLastStoredMs{0};
  CSyncHistogram syncs;

  CAcquisitionCounters TakeCounters() const {
    CAcquisitionCounters counters;
    counters.nStored = nStored.load();
    counters.nNotStored = nNotStored.load();
    counters.nPortLosses = nPortLosses.load();
    counters.nSyncFailed = nSyncFailed.load();
    counters.nIncompleteFrames = nIncompleteFrames.load();
    counters.nTornSetAside = store.GetTornSetAside();
    for (std::size_t i = 0; i < counters.nNotStoredBy.size(); ++i)
      counters.nNotStoredBy[i] = nNotStoredBy[i].load();
    counters.nLastStoredMs = nLastStoredMs.load();
    counters.syncs = syncs.Snapshot();
    return counters;
  }

  // The start hand-over and the end of the thread.
  enum class EState { kIdle, kStarting, kRunning, kEnded };
  std::mutex mxState;
  std::condition_variable cvState;
  EState eState = EState::kIdle;
};
