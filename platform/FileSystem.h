#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/IoResult.h"

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Which file an open file is, wherever it has been moved on its volume since: two ids that
// are equal name the same file. A default id names none.
struct CFileId {
  std::uint64_t nVolume = 0;
  std::uint64_t nIndex = 0;
  bool operator==(const CFileId&) const = default;
};

// What is kept of a closed day file until the bytes written to it are made durable: the
// writer's lock is gone, so other writers may open the file meanwhile. The destructor lets go
// of whatever it holds.
class CFileSync {
 public:
  virtual ~CFileSync() = default;
  // Puts every byte written to the file so far on the disk (fdatasync, FlushFileBuffers).
  // A failure is final: the bytes may be lost even if a later sync succeeds. Its words name
  // the file: "cannot store in /data/20261216.CSV: sync failed: ...".
  virtual CIoResult Sync() = 0;
  // true when both were taken from the same file, wherever it has been moved since; false
  // when that cannot be told cheaply (a file reached by two paths), which costs a second sync.
  virtual bool IsSameFile(const CFileSync& other) const = 0;
};

// An open day file of the log store: always a regular file, never a link, a folder, a pipe
// or a device. The destructor closes it. While it is open, other processes may read the file
// but no second writer of ours can open it.
//
// A failed operation says why in its result, in words for a user that name the file.
class CFile {
 public:
  virtual ~CFile() = default;
  // Full 64-bit size. A call right after the open, before any other use of the file, may
  // answer with the size the open found.
  virtual CIoResult GetSize(std::uint64_t& nSize) = 0;
  // The file's identity, as found at the open.
  virtual CFileId GetId() const = 0;
  // Moves the position for the next read, counted from the beginning.
  virtual CIoResult Seek(std::uint64_t nOffset) = 0;
  // nRead may be less than nBytes at the end of the file. On failure nRead still counts the
  // bytes that came before it.
  virtual CIoResult Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) = 0;
  // Appends at the end of the file with one system write, wherever the read position is and
  // whatever another program appended meanwhile. A failure unless all nBytes went in; a write
  // that goes in only in part (a full disk) is taken back where it still ends the file, and
  // nWritten counts the bytes that stayed.
  virtual CIoResult Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) = 0;
  // Cuts the file to nSize bytes (nSize not beyond its end).
  virtual CIoResult Truncate(std::uint64_t nSize) = 0;
  // Puts every byte written to the file so far, and its size, on the disk.
  virtual CIoResult Sync() = 0;
  // Ends the writing: another writer may open the file from now on. Returns what a later Sync
  // of the bytes written needs; this file must not be used afterwards. Null, with the reason
  // in result, when the file cannot be kept for its sync.
  virtual std::unique_ptr<CFileSync> CloseForSync(CIoResult& result) = 0;
  // true when sync, kept from an earlier open, is of this same file: its sync covers what was
  // written here, so this file can simply be closed (its destructor lets other writers in).
  // false when that cannot be told cheaply; CloseForSync is then the way.
  virtual bool IsSyncedBy(const CFileSync& sync) const {
    (void)sync;
    return false;
  }
};

// The file operations that the daily log store needs. Tests inject failures through it.
class CFileSystem {
 public:
  virtual ~CFileSystem() = default;
  // Opens an existing regular file for reading and appending at position 0, or creates an
  // empty one. The last component of the path is never followed as a link; anything there
  // but a regular file is refused. bExisted is true if and only if the file was there before.
  // Returns null, with the reason in result, when the file can be neither opened nor created,
  // is not a regular file, or another writer holds it (kInUse). A failure to make a new file
  // names the folder when the folder is at fault ("cannot store in /data/out/: ...").
  virtual std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted,
                                            CIoResult& result) = 0;
  // Puts the names in a folder on the disk, so that a file just made there survives a power
  // cut. A failure names the folder.
  virtual CIoResult SyncFolder(const std::string& strFolder) = 0;
};

std::unique_ptr<CFileSystem> CreateFileSystem();
