#include "platform/posix/PosixRegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/ErrorText.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

const char* KindText(mode_t nMode) {
  if (S_ISFIFO(nMode))
    return kIsFifoText;
  if (S_ISDIR(nMode))
    return kIsFolderText;
  if (S_ISCHR(nMode) || S_ISBLK(nMode))
    return kIsDeviceText;
  if (S_ISSOCK(nMode))
    return kIsSocketText;
  if (S_ISLNK(nMode))
    return kIsLinkText;
  return kNotRegularFileText;
}

CFileOpen NotRegular(mode_t nMode) {
  return {EFileFound::kNotRegular, KindText(nMode), 0};
}

// An open that failed: a FIFO without a reader (ENXIO), a folder opened for writing (EISDIR)
// or a link refused by O_NOFOLLOW (ELOOP) are told by what stands there.
CFileOpen Refused(const std::string& strPath, int nFlags, int nError) {
  if (nError == ENOENT)
    return {EFileFound::kMissing, PosixErrorText(nError), nError};
  struct stat info {};
  const bool bLink = (nFlags & O_NOFOLLOW) != 0;
  if ((bLink ? ::lstat(strPath.c_str(), &info) : ::stat(strPath.c_str(), &info)) == 0 &&
      !S_ISREG(info.st_mode))
    return NotRegular(info.st_mode);
  return {EFileFound::kFailed, PosixErrorText(nError), nError};
}

class CPosixReadFile final : public CReadFile {
 public:
  explicit CPosixReadFile(CPosixFd&& fd) : m_fd(std::move(fd)) {}

  bool GetSize(std::uint64_t& nSize) override {
    struct stat info {};
    if (::fstat(m_fd.Get(), &info) != 0 || info.st_size < 0)
      return false;
    nSize = static_cast<std::uint64_t>(info.st_size);
    return true;
  }

  bool ReadAt(std::uint64_t nOffset, void* pBuffer, std::size_t nBytes,
              std::size_t& nRead) override {
    nRead = 0;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nRead < nBytes) {
      const std::uint64_t nAt = nOffset + nRead;
      if (nAt > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
      const ssize_t nGot = RetryOnEintr([&] {
        return ::pread(m_fd.Get(), pBytes + nRead, nBytes - nRead, static_cast<off_t>(nAt));
      });
      if (nGot < 0)
        return false;
      if (nGot == 0)
        break;  // end of file
      nRead += static_cast<std::size_t>(nGot);
    }
    return true;
  }

 private:
  CPosixFd m_fd;
};

}  // namespace

CFileOpen OpenRegularFile(const std::string& strPath, int nFlags, mode_t nMode, CPosixFd& fd,
                          struct stat* pInfo) {
  fd.Close();
  const int nAll = nFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  CPosixFd file(RetryOnEintr([&] { return ::open(strPath.c_str(), nAll, nMode); }));
  if (!file.IsOpen())
    return Refused(strPath, nFlags, errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0)
    return {EFileFound::kFailed, PosixErrorText(errno), errno};
  if (!S_ISREG(info.st_mode))
    return NotRegular(info.st_mode);
  // O_NONBLOCK stays: Linux gives it no meaning for reads and writes of a regular file, which
  // wait for the disk as they always do, so taking it off again would cost a system call at
  // every open of the day file for nothing.
  if (pInfo != nullptr)
    *pInfo = info;
  fd = std::move(file);
  return {EFileFound::kRegularFile, {}, 0};
}

std::unique_ptr<CReadFile> OpenReadFile(const std::string& strPath, CFileOpen& found) {
  CPosixFd fd;
  found = OpenRegularFile(strPath, O_RDONLY, 0, fd);
  if (!found.IsOpen())
    return nullptr;
  return std::make_unique<CPosixReadFile>(std::move(fd));
}
