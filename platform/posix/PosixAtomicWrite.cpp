/*
 * Replaces a file by filling a new one beside it and renaming that over the target.
 * ReplaceWithNewFile runs the sequence: WriteNewFile opens, fills and closes the new file, then
 * comes the rename, then SyncFolder when the result must be durable. The order carries the
 * guarantee: contents are synced before the target name points at them, and the folder afterwards,
 * since an earlier folder sync would not cover the rename. Failures come back in CWriteFailure.
 */
#include "platform/posix/PosixAtomicWrite.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FolderOf.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixRegularFile.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

bool Fail(const char* pszAction, const std::string& strPath, int nError, CWriteFailure& failure) {
  failure.strReason = PosixErrorText(nError);
  failure.strWhy = std::string("cannot ") + pszAction + " " + strPath + ": " + failure.strReason;
  return false;
}

// false with errno set.
bool WriteAll(int nFd, std::string_view strContent) {
  while (!strContent.empty()) {
    const ssize_t nPut =
        RetryOnEintr([&] { return ::write(nFd, strContent.data(), strContent.size()); });
    if (nPut < 0)
      return false;
    if (nPut == 0) {
      errno = EIO;  // no progress and no reason: it would loop for ever
      return false;
    }
    // A short write is normal: if 4 of 10 bytes went out, the next round offers the other 6.
    strContent.remove_prefix(static_cast<std::size_t>(nPut));
  }
  return true;
}

bool OpenNewFile(std::string& strNew, ENewName eName, mode_t nMode, CPosixFd& file,
                 CWriteFailure& failure) {
  if (eName == ENewName::kUnique) {
    // mkostemp fills in the six X in place, so it works on a copy; strNew changes only on success.
    std::string strTemplate = strNew + "XXXXXX";
    file = CPosixFd(::mkostemp(strTemplate.data(), O_CLOEXEC));
    if (!file.IsOpen())
      return Fail("write", strTemplate, errno, failure);
    strNew.swap(strTemplate);
    return true;
  }
  const CFileOpen found =
      OpenRegularFile(strNew, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, nMode, file);
  if (found.IsOpen())
    return true;
  failure.strReason = found.strReason;
  failure.strWhy = found.Why("write", strNew);
  return false;
}

}  // namespace

bool SyncFolder(const std::string& strFolder, std::string& strWhy) {
  const CPosixFd folder(
      RetryOnEintr([&] { return ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (folder.IsOpen() && RetryOnEintr([&] { return ::fsync(folder.Get()); }) == 0)
    return true;
  if (folder.IsOpen() && errno == EINVAL)
    return true;
  strWhy = PosixError("cannot store in " + strFolder + ": sync failed", errno);
  return false;
}

bool WriteNewFile(std::string& strNew, ENewName eName, std::string_view strContent, mode_t nMode,
                  bool bSync, CWriteFailure& failure) {
  // Owns the descriptor until Release() gives it to the checked close below. When an earlier step
  // fails, the destructor closes it instead.
  CPosixFd file;
  if (!OpenNewFile(strNew, eName, nMode, file, failure))
    return false;
  // The mode asked for at the open is cut by the umask, never widened: it is made exact.
  // A failed close can be the report of a failed write (NFS): the file is then not trusted.
  if (::fchmod(file.Get(), nMode) != 0 || !WriteAll(file.Get(), strContent) ||
      (bSync && RetryOnEintr([&] { return ::fsync(file.Get()); }) != 0) ||
      ::close(file.Release()) != 0) {
    // Kept before unlink, which may change errno.
    const int nError = errno;
    (void)::unlink(strNew.c_str());
    return Fail("write", strNew, nError, failure);
  }
  return true;
}

bool ReplaceWithNewFile(const std::string& strPath, ENewName eName, std::string_view strContent,
                        mode_t nMode, bool bDurable, CWriteFailure& failure) {
  std::string strNew = strPath + (eName == ENewName::kUnique ? "." : ".tmp");
  if (!WriteNewFile(strNew, eName, strContent, nMode, bDurable, failure))
    return false;
  if (::rename(strNew.c_str(), strPath.c_str()) != 0) {
    const int nError = errno;
    (void)::unlink(strNew.c_str());
    return Fail("replace", strPath, nError, failure);
  }
  // The rename has already used up the new file's name, so a failure here has nothing to remove.
  if (bDurable && !SyncFolder(FolderOf(strPath), failure.strWhy)) {
    failure.strReason = failure.strWhy;
    return false;
  }
  return true;
}
