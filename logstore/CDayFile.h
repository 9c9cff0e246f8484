#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "logstore/CUnsyncedFiles.h"
#include "logstore/StoreResult.h"
#include "platform/FileSystem.h"

// Today's file while the store holds it open: opened with a short wait for another writer's
// lock, appended to one record at a time, and closed with what its sync needs handed over.
// Worker thread only; the file system must outlive it.
class CDayFile {
 public:
  // Two loggers on one folder each hold the day file for well under a millisecond per line,
  // so an open that finds it locked tries again this many times, this far apart (80 ms).
  static constexpr int kLockWaitSteps = 16;
  static constexpr std::chrono::milliseconds kLockWaitStep{5};

  explicit CDayFile(CFileSystem& fileSystem) : m_fileSystem(fileSystem) {}

  // Opens strPath, or creates it (bExisted tells which), closing the file held before. The
  // open waits a little for another writer that holds the file, unless the last open already
  // gave up on one: a file held for long must not make every frame of a pass wait.
  CStoreResult Open(const std::string& strPath, bool& bExisted);
  bool IsOpen() const { return m_pFile != nullptr; }
  // The open file; only while IsOpen.
  CFile& File() { return *m_pFile; }
  // Appends nSize bytes with one write. A write that goes in short is a failure, and the
  // file is closed then.
  CStoreResult Append(const char* pBytes, std::size_t nSize);
  // Ends the writing and hands what the sync of the bytes written needs to unsynced.
  void CloseForSync(CUnsyncedFiles& unsynced);
  void Close() { m_pFile.reset(); }

 private:
  CFileSystem& m_fileSystem;
  std::unique_ptr<CFile> m_pFile;  // null while closed
  std::string m_strPath;
  bool m_bLockWaitSpent = false;  // the last open gave up on another writer's lock
};
