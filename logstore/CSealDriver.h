#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "seal/CSealKey.h"

class CSealWriter;

// Drives the seal of the day file in use at the store's fixed points: taken up at each open
// of the day file, a record added at each append, its entries synced with the pass's lines,
// and closed (a final checkpoint and the day's signature) only once the lines it covers are on
// the disk. Problems are told through TakeNotice; logging goes on unsealed. Worker thread only.
class CSealDriver {
 public:
  explicit CSealDriver(CFileSystem& fileSystem);
  ~CSealDriver();
  CSealDriver(const CSealDriver&) = delete;
  CSealDriver& operator=(const CSealDriver&) = delete;

  // The key that seals each line stored from now on; null stops sealing. A seal in use is
  // closed first.
  void SetKey(std::shared_ptr<const CSealKey> pKey, const CLocalTime& now);

  // What the store found at an open of its day file.
  struct COpened {
    const std::string& strPath;
    bool bFileMade;            // the file was made by this open
    std::uint64_t nSize;       // its size now
    const std::string* pTail;  // the bytes ending the file as just read; null when not read
    // Lines stored since the last sync wait to reach the disk: a seal of another file is then
    // closed only at the sync.
    bool bLinesWaiting;
  };
  // Takes up the seal of the file just opened: the seal in use when it is this file's and
  // both are still in place, else the old one closed and this one's opened. true when a seal
  // file was made, whose name its folder must keep.
  bool TakeUp(const COpened& opened, const CLocalTime& now);
  // true while the file of strPath is sealed.
  bool Seals(const std::string& strPath) const;
  // Seals the record just written at nOffset of file; told once per new reason when it cannot
  // be.
  void SealRecord(CFile& file, std::uint64_t nOffset, const char* pRecord, std::size_t nSize,
                  const CLocalTime& now);
  // Puts the seal's waiting entries on the disk; false, with strWhy, when that failed.
  bool Sync(std::string& strWhy);
  // Closes the seals set aside for the sync, now that their lines are on the disk.
  void CloseRetired(const CLocalTime& now);
  // Closes every seal: at the stop, once the lines are synced.
  void Close(const CLocalTime& now);
  std::string TakeNotice();

 private:
  // bDayEnded: the day of the seal is over, so no logger adds to its file any more.
  void Close(std::unique_ptr<CSealWriter> pSeal, const CLocalTime& now, bool bDayEnded);
  // Whether the seal in use is still in its place, looked at once per pass.
  bool IsInPlace(std::string& strWhy);
  // Drops the seal in use without closing it: its file or its day file was replaced.
  void LetGo();

  struct CRetired {
    std::unique_ptr<CSealWriter> pSeal;
    bool bDayEnded = false;
  };

  CFileSystem& m_fileSystem;
  std::shared_ptr<const CSealKey> m_pKey;  // null: no sealing
  std::unique_ptr<CSealWriter> m_pSeal;    // the seal of the day file in use, if any
  std::vector<CRetired> m_retired;         // seals whose last lines wait for their sync
  std::string m_strRefused;                // a day file whose seal was refused: not tried again
  std::string m_strWhy;                    // the last reason a record could not be sealed
  int m_nSealDay = 0;                      // the date (YYYYMMDD) the seal in use was taken up
  // The seal in use was found in its place since the last sync. A look at its name costs a
  // system call, so it is taken once per pass rather than at every line: entries of a seal
  // moved away meanwhile go to the old one, and its lines are told as not sealed by the next.
  bool m_bPlaceChecked = false;
  std::string m_strNotice;  // see TakeNotice
};
