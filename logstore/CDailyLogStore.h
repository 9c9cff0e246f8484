#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logstore/CDayFile.h"
#include "logstore/CSealDriver.h"
#include "logstore/CTornEnd.h"
#include "logstore/CUnsyncedFiles.h"
#include "logstore/DayTail.h"
#include "logstore/SerialFrame.h"
#include "logstore/StoreResult.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "seal/CSealKey.h"

// Today's CSV file in the output folder: named from the clock, opened for each line, its
// torn end mended, its last records read back when it is not as the store left it, each line
// appended and sealed, and the lines made durable once per pass.
//
// Threads: the worker calls everything but GetTornSetAside, which any thread may call. The
// file system and the clock must outlive the store.
class CDailyLogStore {
 public:
  CDailyLogStore(CFileSystem& fileSystem, const CClock& clock);
  CDailyLogStore(const CDailyLogStore&) = delete;
  CDailyLogStore& operator=(const CDailyLogStore&) = delete;

  // false for an empty folder or one of 260 characters or more; the folder in force stays.
  [[nodiscard]] bool SetFolder(std::string_view strFolder);
  // Whether SetFolder takes the folder; false with the reason in words for a user.
  [[nodiscard]] static bool CheckFolder(std::string_view strFolder, std::string& strWhy);
  bool SetCompatOldVer(bool bCompatOldVer);  // always true
  // How many times an end without CR LF is looked at again before it is set aside; 0 for a
  // folder no other program writes to (the fuzzer's).
  void SetTornSettleChecks(int nChecks) { m_tornEnd.SetSettleChecks(nChecks); }
  // Today's name into pDest, which has nSize bytes; false (pDest empty) when it does not fit.
  [[nodiscard]] bool MakeFileName(unsigned nSize, char* pDest) const;
  // Opens today's file, mends a torn end and, when the file is not as the store left it,
  // reads its last records back for TakeReload. The file stays open until CloseFile or the
  // next AppendFrame.
  CStoreResult OpenToday();
  void CloseFile() { m_dayFile.Close(); }
  // Stores one frame as a line of today's file. When pstrLine is given it receives the line's
  // in-memory form once the line is written. OpenToday and AppendFrame wait a little for
  // another writer that holds the file, unless the last open already gave up on it. The line
  // is written, not yet durable: SyncStored makes it so.
  CStoreResult AppendFrame(const SerialFrame& frame, std::string* pstrLine = nullptr);
  // Puts the lines that AppendFrame stored since the last call on the disk: one sync per file
  // they went to, the seal's entries, and the folders of files they made; then closes the
  // seals whose day or file ended in the meantime. A failure is final: those lines may be
  // lost, and a later sync cannot tell. Success with nothing to do when no line was stored.
  CStoreResult SyncStored();
  // true while lines stored by AppendFrame wait for SyncStored.
  bool HasUnsynced() const { return m_unsynced.HasFiles(); }
  // The last records of today's file as the last open read them back, once; false when no
  // open read them since the last call (the file was as the store left it).
  bool TakeReload(CDayTail& tail);
  // The key that seals each line stored from now on, in "<day file>.seal" beside the day file;
  // null stops sealing. A seal in use is closed first, as CloseSeal does.
  void SetSealKey(std::shared_ptr<const CSealKey> pKey);
  // Ends the seal of the day file in use with a final checkpoint and writes the day file's
  // "<day file>.minisig": at the stop, after the last SyncStored. The store closes a seal by
  // itself, at the sync after the day, the folder or the naming moved it to another file. A
  // failure is told through TakeNotice.
  void CloseSeal();
  // Something the store did on its own that a user should hear of once (a torn record set
  // aside, today's file gone and started anew); empty when nothing. Clears it.
  std::string TakeNotice();
  // Torn records set aside since the store was made. Any thread.
  std::uint64_t GetTornSetAside() const { return m_tornEnd.GetSetAside(); }
  // Today's file as last made by OpenToday ("" before the first).
  const std::string& GetFilePath() const { return m_strPath; }
  // The size of today's file as the store last left it: after SyncStored succeeded, how much
  // of it is on the disk. None when another program appended since, or no open found it.
  std::optional<std::uint64_t> GetLeftSize() const;
  // true while the file last made is still today's file under the folder and naming in force.
  bool IsTodayFile() const;

 private:
  // OpenToday and the file's name as of one given reading of the clock, so that a line's file
  // and its stamp always come from the same reading.
  CStoreResult OpenToday(const CLocalTime& now);
  // false, strPath as it was, when the name does not fit under the folder.
  bool TodaysPath(const CLocalTime& now, std::string& strPath) const;
  // Reads the file's end back: mends a torn end, then reads the bytes its last records are
  // listed from. nSize follows a mend.
  CStoreResult ReadBack(CFile& file, std::uint64_t& nSize, std::string& strTail);

  CFileSystem& m_fileSystem;
  const CClock& m_clock;
  CDayFile m_dayFile;
  CTornEnd m_tornEnd;
  CSealDriver m_seal;
  CUnsyncedFiles m_unsynced;

  std::string m_strFolder;  // ends with kPathSeparator once set; at most 260 characters
  std::string m_strPath;    // today's file as last made by OpenToday; at most 259 characters
  bool m_bCompatOldVer = false;
  std::string m_strNotice;     // see TakeNotice
  std::string m_strKnownFile;  // the file the last successful open found or made
  // The file as the store last left it: an open that finds it so has nothing to read back.
  // Set anew at every line, so its path keeps its room.
  struct CLeft {
    bool bKnown = false;
    std::string strPath;
    CFileId id;
    std::uint64_t nSize = 0;
    void Set(const std::string& strAt, const CFileId& idAt, std::uint64_t nAt) {
      bKnown = true;
      strPath.assign(strAt);
      id = idAt;
      nSize = nAt;
    }
  };
  CLeft m_left;
  std::optional<CDayTail> m_reload;  // see TakeReload
};
