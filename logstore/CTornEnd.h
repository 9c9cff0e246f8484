#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "logstore/StoreResult.h"
#include "platform/FileSystem.h"

// The end of a day file that a crash cut mid-record: the bytes after its last CR LF are set
// aside in "<day file>.torn" (durably) before the file is cut back to that CR LF, so the next
// record starts in its place and nothing read from the disk is thrown away.
class CTornEnd {
 public:
  // An end without CR LF must stay the same this many times, this far apart (60 ms), before
  // it is taken for a torn record: another program's append in flight looks the same.
  static constexpr int kSettleChecks = 3;
  static constexpr std::chrono::milliseconds kSettleStep{20};

  // How many times an end without CR LF is looked at again before it is set aside; 0 for a
  // folder no other program writes to (the fuzzer's). Worker thread only.
  void SetSettleChecks(int nChecks) { m_nSettleChecks = nChecks; }

  // Mends file (strPath in strFolder, nSize bytes, not ending in CR LF); nSize follows the cut,
  // and strNotice receives what a user should hear of it. The position is at the start after.
  // Worker thread only.
  CStoreResult SetAside(CFileSystem& fileSystem, CFile& file, const std::string& strPath,
                        const std::string& strFolder, std::uint64_t& nSize, std::string& strNotice);

  // Torn records set aside so far. Any thread.
  std::uint64_t GetSetAside() const { return m_nSetAside.load(std::memory_order_relaxed); }

 private:
  int m_nSettleChecks = kSettleChecks;
  std::atomic<std::uint64_t> m_nSetAside{0};
};
