#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/FolderOf.h"
#include "platform/WholeFile.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixAtomicWrite.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixRegularFile.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

std::string Describe(const char* pszAction, const std::string& strPath, int nError) {
  return PosixError(std::string("cannot ") + pszAction + " " + strPath, nError);
}

}  // namespace

bool ReplaceWholeFile(const std::string& strPath, std::string_view strContent, EReplace eReplace,
                      std::string& strWhy) {
  // Readable by others: the files are there for other programs (a metrics collector, an
  // auditor's tools) to read.
  CWriteFailure failure;
  if (ReplaceWithNewFile(strPath, ENewName::kGiven, strContent, 0644,
                         eReplace == EReplace::kDurable, failure))
    return true;
  strWhy = failure.strWhy;
  return false;
}

bool CreateKeyFile(const std::string& strPath, std::string_view strContent, bool bOwnerOnly,
                   bool& bExisted, std::string& strWhy) {
  bExisted = false;
  // Written under a name of its own and linked into place: a crash leaves no half key, and a
  // second logger starting at the same moment finds the first one's file instead of its own.
  std::string strTemp = strPath + ".new." + std::to_string(::getpid());
  CWriteFailure failure;
  if (!WriteNewFile(strTemp, ENewName::kGiven, strContent, bOwnerOnly ? 0600 : 0644, true,
                    failure)) {
    strWhy = failure.strWhy;
    return false;
  }
  const int nLinked = ::link(strTemp.c_str(), strPath.c_str());
  const int nLinkError = errno;
  (void)::unlink(strTemp.c_str());
  if (nLinked != 0) {
    if (nLinkError == EEXIST) {
      bExisted = true;
      return true;
    }
    strWhy = Describe("create", strPath, nLinkError);
    return false;
  }
  // A key counts as made once its name is on the disk: one that a power cut takes back would
  // be made again at the next start, silently, and what the first one signed could no longer
  // be checked.
  return SyncFolder(FolderOf(strPath), strWhy);
}

bool ReadKeyFile(const std::string& strPath, std::size_t nMaxBytes, std::string& strContent,
                 bool& bMissing, std::string& strWhy) {
  bMissing = false;
  strContent.clear();
  CPosixFd file;
  const CFileOpen found = OpenRegularFile(strPath, O_RDONLY | O_NOFOLLOW, 0, file);
  if (!found.IsOpen()) {
    bMissing = found.eFound == EFileFound::kMissing;
    strWhy = found.Why("read", strPath);
    return false;
  }
  char acBuffer[4096];
  for (;;) {
    const ssize_t nGot =
        RetryOnEintr([&] { return ::read(file.Get(), acBuffer, sizeof acBuffer); });
    if (nGot < 0) {
      strWhy = Describe("read", strPath, errno);
      return false;
    }
    if (nGot == 0)
      return true;
    strContent.append(acBuffer, static_cast<std::size_t>(nGot));
    if (strContent.size() > nMaxBytes) {
      strWhy = "cannot read " + strPath + ": it is too large for a key file";
      return false;
    }
  }
}

bool KeepKeyFilePrivate(const std::string& strPath, std::string& strWas, std::string& strWhy) {
  strWas.clear();
  // Without following a link, and without waiting on a pipe: fstat tells what is there.
  const int nFd = RetryOnEintr([&] {
    return ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  });
  if (nFd < 0) {
    strWhy = Describe("read", strPath, errno);
    return false;
  }
  const CPosixFd file(nFd);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    strWhy = Describe("read", strPath, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    strWhy = "cannot read " + strPath + ": it is not a regular file";
    return false;
  }
  if ((info.st_mode & 077) == 0)
    return true;
  char szMode[16];
  std::snprintf(szMode, sizeof szMode, "mode %04o", static_cast<unsigned>(info.st_mode & 07777));
  if (::fchmod(file.Get(), info.st_mode & 0700) != 0) {
    strWhy = Describe("make private", strPath, errno);
    return false;
  }
  strWas = szMode;
  return true;
}
