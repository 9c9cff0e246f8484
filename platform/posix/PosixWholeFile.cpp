#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/WholeFile.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixRegularFile.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

std::string Describe(const char* pszAction, const std::string& strPath, int nError) {
  return PosixError(std::string("cannot ") + pszAction + " " + strPath, nError);
}

std::string FolderOf(const std::string& strPath) {
  const std::size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? std::string(".") : strPath.substr(0, nSlash + 1);
}

bool WriteAll(int nFd, std::string_view strContent) {
  while (!strContent.empty()) {
    const ssize_t nPut =
        RetryOnEintr([&] { return ::write(nFd, strContent.data(), strContent.size()); });
    if (nPut <= 0)
      return false;
    strContent.remove_prefix(static_cast<std::size_t>(nPut));
  }
  return true;
}

// Writes strContent to a new file strTemp of the mode, synced with bSync. false with strWhy;
// strTemp is then gone.
bool WriteTemp(const std::string& strTemp, std::string_view strContent, mode_t nMode, bool bSync,
               std::string& strWhy) {
  // Whatever else stands in the temporary file's place (a FIFO, a link) is someone else's: it
  // is refused, and left there.
  CPosixFd file;
  const CFileOpen found =
      OpenRegularFile(strTemp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, nMode, file);
  if (!found.IsOpen()) {
    strWhy = found.Why("write", strTemp);
    return false;
  }
  // The mode asked for at the open is cut by the umask only, never widened: make it exact.
  // A failed close can be the report of a failed write (NFS): the file is then not trusted.
  if (::fchmod(file.Get(), nMode) != 0 || !WriteAll(file.Get(), strContent) ||
      (bSync && RetryOnEintr([&] { return ::fsync(file.Get()); }) != 0) ||
      ::close(file.Release()) != 0) {
    strWhy = Describe("write", strTemp, errno);
    (void)::unlink(strTemp.c_str());
    return false;
  }
  return true;
}

void SyncFolderOf(const std::string& strPath) {
  const int nFolder = RetryOnEintr(
      [&] { return ::open(FolderOf(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (nFolder >= 0) {
    const CPosixFd folder(nFolder);
    (void)::fsync(folder.Get());  // a folder that cannot be synced keeps the file all the same
  }
}

}  // namespace

bool ReplaceWholeFile(const std::string& strPath, std::string_view strContent, EReplace eReplace,
                      std::string& strWhy) {
  const bool bDurable = eReplace == EReplace::kDurable;
  const std::string strTemp = strPath + ".tmp";
  // Readable by others: the files are there for other programs (a metrics collector, an
  // auditor's tools) to read.
  if (!WriteTemp(strTemp, strContent, 0644, bDurable, strWhy))
    return false;
  if (::rename(strTemp.c_str(), strPath.c_str()) != 0) {
    strWhy = Describe("replace", strPath, errno);
    (void)::unlink(strTemp.c_str());
    return false;
  }
  if (bDurable)
    SyncFolderOf(strPath);
  return true;
}

bool CreateKeyFile(const std::string& strPath, std::string_view strContent, bool bOwnerOnly,
                   bool& bExisted, std::string& strWhy) {
  bExisted = false;
  // Written under a name of its own and linked into place: a crash leaves no half key, and a
  // second logger starting at the same moment finds the first one's file instead of its own.
  const std::string strTemp = strPath + ".new." + std::to_string(::getpid());
  if (!WriteTemp(strTemp, strContent, bOwnerOnly ? 0600 : 0644, true, strWhy))
    return false;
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
  SyncFolderOf(strPath);
  return true;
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
