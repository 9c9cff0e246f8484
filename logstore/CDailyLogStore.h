#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logstore/SerialFrame.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "seal/CSealKey.h"

class CSealWriter;

// Today's CSV file in the output folder, its record count and the recent lines.
//
// Threads: the worker calls SetFolder, SetCompatOldVer, OpenToday, CloseFile, AppendFrame
// and GetLastFailure; any other thread may call GetRecentLines at the same time. The file
// system and the clock must outlive the store.
class CDailyLogStore {
 public:
  // Two loggers on one folder each hold the day file for well under a millisecond per line,
  // so an open that finds it locked tries again this many times, this far apart (80 ms).
  static constexpr int kLockWaitSteps = 16;
  static constexpr std::chrono::milliseconds kLockWaitStep{5};
  // An end without CR LF must stay the same this many times, this far apart (60 ms), before
  // it is taken for a torn record: another program's append in flight looks the same.
  static constexpr int kTornSettleChecks = 3;
  static constexpr std::chrono::milliseconds kTornSettleStep{20};

  CDailyLogStore(CFileSystem& fileSystem, const CClock& clock);
  ~CDailyLogStore();
  CDailyLogStore(const CDailyLogStore&) = delete;
  CDailyLogStore& operator=(const CDailyLogStore&) = delete;

  // false for an empty folder or one of 260 characters or more; the folder in force stays.
  [[nodiscard]] bool SetFolder(std::string_view strFolder);
  // Whether SetFolder takes the folder; false with the reason in words for a user.
  [[nodiscard]] static bool CheckFolder(std::string_view strFolder, std::string& strWhy);
  bool SetCompatOldVer(int bCompatOldVer);  // always true
  // How many times an end without CR LF is looked at again before it is set aside; 0 for a
  // folder no other program writes to (the fuzzer's).
  void SetTornSettleChecks(int nChecks) { m_nTornSettleChecks = nChecks; }
  // Today's name into pDest, which has nSize bytes; false (pDest empty) when it does not fit.
  [[nodiscard]] bool MakeFileName(unsigned nSize, char* pDest) const;
  [[nodiscard]] bool OpenToday();
  void CloseFile();
  // Stores one frame as a line of today's file. When pstrLine is given it receives the
  // line's in-memory form once the line is written; only a written line is listed. OpenToday and
  // AppendFrame wait a little for another writer that holds the file, unless the last open already
  // gave up on it. The line is written, not yet durable: SyncStored makes it so.
  [[nodiscard]] bool AppendFrame(const SerialFrame& frame, std::string* pstrLine = nullptr);
  // Puts the lines that AppendFrame stored since the last call on the disk: one sync per file
  // they went to, and its folder's when they made the file. false when any of it failed (the
  // reason in GetLastFailure): those lines may be lost, and a later sync cannot tell. true
  // with nothing to do when no line was stored since.
  [[nodiscard]] bool SyncStored();
  // The key that seals each line stored from now on, in "<day file>.seal" beside the day file;
  // null stops sealing. A seal in use is closed first, as CloseSeal does.
  void SetSealKey(std::shared_ptr<const CSealKey> pKey);
  // Ends the seal of the day file in use with a final checkpoint and writes the day file's
  // "<day file>.minisig": at the stop here, and by the store itself when the day, the folder
  // or the naming moves it to another file. A failure is told through TakeNotice.
  void CloseSeal();
  // true while lines stored by AppendFrame wait for SyncStored.
  bool HasUnsynced() const { return !m_unsynced.empty() || !m_strUnsyncedFailure.empty(); }
  // Something the store did on its own that a user should hear of once (a torn record set
  // aside, today's file gone and started anew); empty when nothing. Clears it.
  std::string TakeNotice();
  // Why the last OpenToday or AppendFrame failed, naming the folder or the file and
  // containing "cannot"; empty after one succeeded. Worker thread only.
  const std::string& GetLastFailure() const { return m_strFailure; }
  // The cause of the failure that GetLastFailure describes, for counting frames by it.
  enum class EFailure { kNone, kNoFolder, kDiskFull, kLocked, kSyncFailed, kOther };
  EFailure GetFailureKind() const { return m_eFailure; }
  // Torn records set aside since the store was made. Any thread.
  std::uint64_t GetTornSetAside() const { return m_nTornSetAside.load(std::memory_order_relaxed); }
  // true when the last failure came after today's file was opened (a write or a sync): a
  // file that opens again is then no sign that lines can be stored again.
  bool IsWriteFailure() const { return m_bWriteFailure; }
  // Worker thread only. Today's file as last made by OpenToday ("" before the first).
  const std::string& GetFilePath() const { return m_szPath; }
  // true while the file last made is still today's file under the folder and naming in force.
  bool IsTodayFile() const;
  // The last min(n, count) recent lines, oldest first, and the record count of today's file.
  // While today's file cannot be opened, the lines and count of the last file opened stay.
  [[nodiscard]] bool GetRecentLines(unsigned n, std::vector<std::string>& out,
                                    unsigned& total) const;

 private:
  // OpenToday and MakeFileName as of one given reading of the clock, so that a line's
  // file and its stamp always come from the same reading.
  bool OpenToday(const CLocalTime& now);
  bool MakeFileName(const CLocalTime& now, unsigned nSize, char* pDest) const;
  // Makes m_szPath and opens it, waiting a little for another writer's lock; null with
  // m_strFailure set.
  std::unique_ptr<CFile> OpenTodaysFile(const CLocalTime& now, bool& bExisted);
  // Reads the bytes that the recent lines are listed from into m_strTail, ending at the end
  // of the file; false, with the reason, on a failure or a short read (m_strTail then holds
  // what came before it).
  bool ReadTail(CFile& file, std::uint64_t nSize);
  // Lists the lines of m_strTail: as whole records, or for a file with odd bytes somewhere,
  // the last whole records found by their layout. Called with m_cs held.
  void ListTail(bool bByLayout);
  // The result of a reload's read: false, with the reason, on a failure or a short read.
  bool CheckRead(const CFile& file, bool bRead, std::size_t nRead, std::size_t nWanted);
  bool Fail(std::string strWhy, EFailure eKind = EFailure::kOther);
  // Fail, after today's file was opened
  bool FailWrite(std::string strWhy, EFailure eKind = EFailure::kOther);
  // A file that does not end in CR LF was cut mid-record by a crash: the bytes after its last
  // CR LF go to "<file>.torn" (durably) and the file is cut back to them. nSize follows.
  bool SetAsideTornTail(CFile& file, std::uint64_t& nSize);
  // Takes up the seal of today's file once it is open, of nSize bytes and ending in m_strTail
  // when bTailRead: the seal in use when it is this file's and both are still in place, else
  // the old one closed and this one's opened.
  void TakeUpSeal(const CLocalTime& now, bool bFileMade, std::uint64_t nSize, bool bTailRead);
  // Drops the seal in use without closing it: its file or its day file was replaced.
  void LetGoOfSeal();
  // Seals the record just written at nOffset; told once per new reason when it cannot be.
  void SealRecord(std::uint64_t nOffset, const char* pRecord, const CLocalTime& now);
  // bDayEnded: the day of the seal is over, so no logger adds to its file any more.
  void CloseSeal(const CLocalTime& now, bool bDayEnded);
  void AddNotice(const std::string& strText);
  // Keeps the file just written for SyncStored, once per file.
  void KeepForSync(std::unique_ptr<CFileSync> pSync);

  // Files written since the last SyncStored, each once, and the folders of files they made.
  std::vector<std::unique_ptr<CFileSync>> m_unsynced;
  std::vector<std::string> m_unsyncedFolders;
  std::string m_strUnsyncedFailure;  // a file that could not be kept for its sync
  std::string m_strNotice;           // see TakeNotice
  std::string m_strKnownFile;        // the file the last successful open found or made
  std::string m_strTail;             // the end of the file as the last open read it

  CFileSystem& m_fileSystem;
  const CClock& m_clock;

  // Worker thread only, no lock.
  std::string m_szFolder;  // ends with kPathSeparator once set; at most 260 characters
  std::string m_szPath;    // today's file as last made by OpenToday; at most 259 characters
  bool m_bCompatOldVer = false;
  std::unique_ptr<CFile> m_pFile;  // null while closed
  std::string m_strFailure;        // see GetLastFailure
  EFailure m_eFailure = EFailure::kNone;
  bool m_bWriteFailure = false;  // see IsWriteFailure
  int m_nTornSettleChecks = kTornSettleChecks;
  // The last open gave up on another writer's lock: opens do not wait again until one works.
  bool m_bLockWaitSpent = false;
  std::shared_ptr<const CSealKey> m_pSealKey;  // null: no sealing
  std::unique_ptr<CSealWriter> m_pSeal;        // the seal of the day file in use, if any
  std::string m_strSealRefused;                // a day file whose seal was refused: not tried again
  std::string m_strSealWhy;                    // the last reason a record could not be sealed
  int m_nSealDay = 0;                          // the date (YYYYMMDD) the seal in use was taken up

  // Written by the worker only; read by GetRecentLines without the lock.
  std::atomic<std::uint32_t> m_nCount{0};
  std::atomic<std::uint64_t> m_nTornSetAside{0};

  mutable std::mutex m_cs;          // guards m_lines
  std::deque<std::string> m_lines;  // oldest first, at most 101
};
