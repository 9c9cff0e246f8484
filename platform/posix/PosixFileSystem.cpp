#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/posix/CPosixFd.h"

namespace {

int OpenRetrying(const char* pszPath, int nFlags) {
  int hFile;
  do {
    hFile = ::open(pszPath, nFlags, 0644);
  } while (hFile < 0 && errno == EINTR);
  return hFile;
}

class CPosixFile final : public CFile {
 public:
  explicit CPosixFile(CPosixFd&& file) : m_file(std::move(file)) {}

  bool GetSize(std::uint64_t& nSize) override {
    struct stat info {};
    if (::fstat(m_file.Get(), &info) != 0 || info.st_size < 0)
      return false;
    nSize = static_cast<std::uint64_t>(info.st_size);
    return true;
  }

  bool Seek(std::uint64_t nOffset) override {
    if (nOffset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return false;
    return ::lseek(m_file.Get(), static_cast<off_t>(nOffset), SEEK_SET) >= 0;
  }

  bool Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    nRead = 0;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nRead < nBytes) {
      const ssize_t nGot = ::read(m_file.Get(), pBytes + nRead, nBytes - nRead);
      if (nGot < 0) {
        if (errno == EINTR)
          continue;
        return false;
      }
      if (nGot == 0)
        break;  // end of file
      nRead += static_cast<std::size_t>(nGot);
    }
    return true;
  }

  bool Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
    nWritten = 0;
    ssize_t nPut;
    do {
      nPut = ::write(m_file.Get(), pBuffer, nBytes);
    } while (nPut < 0 && errno == EINTR);
    if (nPut < 0)
      return false;
    nWritten = static_cast<std::size_t>(nPut);
    if (nWritten > 0 && nWritten < nBytes && TakeBackTail(nWritten)) {
      nWritten = 0;
      return false;
    }
    return true;
  }

 private:
  // A full disk can take the first part of a record only. When those bytes end the file they
  // are cut off again, so that no torn record stays and the next one starts where this one
  // should have.
  bool TakeBackTail(std::size_t nBytes) {
    const off_t nEnd = ::lseek(m_file.Get(), 0, SEEK_CUR);
    struct stat info {};
    if (nEnd < static_cast<off_t>(nBytes) || ::fstat(m_file.Get(), &info) != 0 ||
        info.st_size != nEnd)
      return false;
    const off_t nStart = nEnd - static_cast<off_t>(nBytes);
    int nResult;
    do {
      nResult = ::ftruncate(m_file.Get(), nStart);
    } while (nResult != 0 && errno == EINTR);
    return nResult == 0 && ::lseek(m_file.Get(), nStart, SEEK_SET) == nStart;
  }

  CPosixFd m_file;
};

class CPosixFileSystem final : public CFileSystem {
 public:
  std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted) override {
    bExisted = false;
    // The existing file is opened without O_CREAT, a new one only with O_EXCL, so bExisted
    // is exact. The file may vanish or appear between the two; a few rounds settle that.
    for (int nRound = 0; nRound < 8; ++nRound) {
      bool bFound = true;
      int hFile = OpenRetrying(strPath.c_str(), O_RDWR | O_CLOEXEC);
      if (hFile < 0) {
        if (errno != ENOENT)
          return nullptr;
        bFound = false;
        hFile = OpenRetrying(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
        if (hFile < 0) {
          if (errno == EEXIST)
            continue;
          return nullptr;
        }
      }
      CPosixFd file(hFile);
      if (!LockForWriting(file.Get()))
        return nullptr;
      bExisted = bFound;
      return std::make_unique<CPosixFile>(std::move(file));
    }
    return nullptr;
  }

 private:
  // Only one writer of ours at a time; readers take no lock and are not held up.
  static bool LockForWriting(int hFile) {
    int nResult;
    do {
      nResult = ::flock(hFile, LOCK_EX | LOCK_NB);
    } while (nResult != 0 && errno == EINTR);
    return nResult == 0;
  }
};

}  // namespace

std::unique_ptr<CFileSystem> CreateFileSystem() {
  return std::make_unique<CPosixFileSystem>();
}
