#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "acquisition/CSyncHistogram.h"
#include "logstore/StoreResult.h"

// The worker's counts since the document was made, as read at one moment by any thread.
struct CAcquisitionCounters {
  static constexpr std::size_t kReasons = kStoreFailureKinds;

  std::uint64_t nStored = 0;            // lines stored
  std::uint64_t nNotStored = 0;         // frames read that the store refused
  std::uint64_t nPortLosses = 0;        // times the open port vanished
  std::uint64_t nSyncFailed = 0;        // lines written whose sync failed
  std::uint64_t nIncompleteFrames = 0;  // incomplete frames dropped on an idle line
  std::uint64_t nTornSetAside = 0;
  // nNotStored by the store's reason, indexed by EStoreFailure (kNone stays 0).
  std::array<std::uint64_t, kReasons> nNotStoredBy{};
  // When the last stored line was announced, in milliseconds since 1970 (UTC); 0 for none.
  std::int64_t nLastStoredMs = 0;
  CSyncHistogram::CSnapshot syncs;
};
