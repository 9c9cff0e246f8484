#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// An open file of the log store. The destructor closes it. While it is open, other
// processes may read the file but no second writer of ours can open it.
class CFile {
 public:
  virtual ~CFile() = default;
  // Full 64-bit size.
  [[nodiscard]] virtual bool GetSize(std::uint64_t& nSize) = 0;
  // Moves the position for the next read and write, counted from the beginning.
  [[nodiscard]] virtual bool Seek(std::uint64_t nOffset) = 0;
  // nRead may be less than nBytes at the end of the file.
  [[nodiscard]] virtual bool Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) = 0;
  // Writes at the current position with one system write. A write at the end of the file
  // that goes in only in part (a full disk) is taken back: nWritten 0 and false.
  [[nodiscard]] virtual bool Write(const void* pBuffer, std::size_t nBytes,
                                   std::size_t& nWritten) = 0;
};

// The file operations that the daily log store needs. Tests inject failures through it.
class CFileSystem {
 public:
  virtual ~CFileSystem() = default;
  // Opens an existing file for reading and writing at position 0, or creates an empty one.
  // bExisted is true if and only if the file was there before. Returns null when the file
  // can be neither opened nor created, or another writer holds it.
  virtual std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted) = 0;
};

std::unique_ptr<CFileSystem> CreateFileSystem();
