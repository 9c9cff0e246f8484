#pragma once

#include <atomic>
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

// Today's CSV file in the output folder, its record count and the recent lines.
//
// Threads: the worker calls SetFolder, SetCompatOldVer, OpenToday, CloseFile and
// AppendFrame; any other thread may call GetRecentLines at the same time. The file
// system and the clock must outlive the store.
class CDailyLogStore {
 public:
  CDailyLogStore(CFileSystem& fileSystem, const CClock& clock);
  ~CDailyLogStore();
  CDailyLogStore(const CDailyLogStore&) = delete;
  CDailyLogStore& operator=(const CDailyLogStore&) = delete;

  // false for an empty folder or one of 260 characters or more; the folder in force stays.
  bool SetFolder(std::string_view strFolder);
  bool SetCompatOldVer(int bCompatOldVer);
  // Today's name into pDest, which has nSize bytes; false (pDest empty) when it does not fit.
  bool MakeFileName(unsigned nSize, char* pDest) const;
  bool OpenToday();
  void CloseFile();
  // Stores one frame as a line of today's file. When pstrLine is given it receives the
  // line's in-memory form.
  bool AppendFrame(const SerialFrame& frame, std::string* pstrLine = nullptr);
  // The last min(n, count) recent lines, oldest first, and the record count of today's file.
  bool GetRecentLines(unsigned n, std::vector<std::string>& out, unsigned& total) const;

  // Worker thread only. Today's file as last made by OpenToday ("" before the first).
  const std::string& GetFilePath() const { return m_szPath; }
  // true while the file last made is still today's file under the folder and naming in force.
  bool IsTodayFile() const;
  // Why the last OpenToday or AppendFrame failed, naming the file or folder; "" after a
  // success.
  const std::string& GetLastFailure() const { return m_strLastFailure; }

 private:
  // OpenToday and MakeFileName as of one given reading of the clock, so that a line's
  // file and its stamp always come from the same reading.
  bool OpenToday(const CLocalTime& now);
  bool MakeFileName(const CLocalTime& now, unsigned nSize, char* pDest) const;

  CFileSystem& m_fileSystem;
  const CClock& m_clock;

  // Worker thread only, no lock.
  std::string m_szFolder;  // ends with kPathSeparator once set; at most 260 characters
  std::string m_szPath;    // today's file as last made by OpenToday; at most 259 characters
  bool m_bCompatOldVer = false;
  std::unique_ptr<CFile> m_pFile;  // null while closed
  std::string m_strLastFailure;

  // Written by the worker only; read by GetRecentLines without the lock.
  std::atomic<std::uint32_t> m_nCount{0};

  mutable std::mutex m_cs;          // guards m_lines
  std::deque<std::string> m_lines;  // oldest first, at most 101
};
