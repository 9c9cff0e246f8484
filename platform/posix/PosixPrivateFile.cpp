/*
 * Reads a small secret file whole into a string, but only after fstat has shown a regular file,
 * owned by the effective user, closed to group and others, and within the size limit. The checks
 * and the reads use the same open descriptor, so a rename of the path in between cannot swap the
 * file. On failure strContent is empty and strWhy holds the reason.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/PrivateFile.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/RetryOnEintr.h"

bool ReadPrivateFile(const std::string& strPath, std::size_t nMaxBytes, std::string& strContent,
                     std::string& strWhy) {
  strContent.clear();
  // Never waits on a pipe put in the file's place: fstat tells what is there.
  const int nFd = RetryOnEintr(
      [&] { return ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
  if (nFd < 0) {
    strWhy = PosixError("cannot read " + strPath, errno);
    return false;
  }
  const CPosixFd file(nFd);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    strWhy = PosixError("cannot read " + strPath, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    strWhy = "cannot read " + strPath + ": it is not a regular file";
    return false;
  }
  if (info.st_uid != ::geteuid()) {
    strWhy = "refusing " + strPath + ": it holds a secret, so it must belong to the user " +
             "the logger runs as";
    return false;
  }
  // The mask covers group and others: mode 0640 leaves 040 and is refused, 0600 leaves 0 and
  // passes.
  if ((info.st_mode & 077) != 0) {
    char szMode[16];
    std::snprintf(szMode, sizeof szMode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    strWhy = "refusing " + strPath + ": it holds a secret, but others may read or change it " +
             "(mode " + szMode + "); make it private with: chmod 600 " + strPath;
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > nMaxBytes) {
    strWhy =
        "cannot read " + strPath + ": it is larger than " + std::to_string(nMaxBytes) + " bytes";
    return false;
  }
  strContent.resize(static_cast<std::size_t>(info.st_size));
  std::size_t nDone = 0;
  while (nDone < strContent.size()) {
    const ssize_t nRead = RetryOnEintr(
        [&] { return ::read(file.Get(), strContent.data() + nDone, strContent.size() - nDone); });
    if (nRead < 0) {
      strWhy = PosixError("cannot read " + strPath, errno);
      strContent.clear();
      return false;
    }
    if (nRead == 0)
      break;
    nDone += static_cast<std::size_t>(nRead);
  }
  // A file that shrank after the fstat ends early: with 100 bytes expected and 60 read, the 40
  // zero bytes left from the first resize are cut off.
  strContent.resize(nDone);
  return true;
}
