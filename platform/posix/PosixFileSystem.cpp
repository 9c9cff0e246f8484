#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/FolderOf.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixAtomicWrite.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixRegularFile.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

bool IsDiskFullError(int nError) {
  return nError == ENOSPC || nError == EDQUOT;
}

// "cannot store in <path>: sync failed: <reason>": the bytes may be gone, whatever comes next.
CIoResult SyncFailure(const std::string& strPath, int nError) {
  return CIoResult::Failed(
      PosixError("cannot store in " + strPath + ": sync failed", nError),
      IsDiskFullError(nError) ? CIoResult::EKind::kDiskFull : CIoResult::EKind::kOther);
}

// "cannot <action> <path>: <reason>"
std::string DescribeError(const char* pszAction, const std::string& strPath,
                          const std::string& strReason) {
  return std::string("cannot ") + pszAction + " " + strPath + ": " + strReason;
}

std::string DescribeError(const char* pszAction, const std::string& strPath, int nError) {
  return DescribeError(pszAction, strPath, PosixFileErrorText(nError));
}

// Why no new file could be made: usually the folder's fault, so the folder is named.
std::string DescribeCreateError(const std::string& strPath, int nError) {
  switch (nError) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
      return DescribeError("store in", FolderOf(strPath), nError);
    default:
      return DescribeError("create", strPath, nError);
  }
}

// A day file kept for its sync: the same open file, without the writer's lock.
class CPosixFileSync final : public CFileSync {
 public:
  CPosixFileSync(CPosixFd&& file, const std::string& strPath, dev_t nDevice, ino_t nInode)
      : m_file(std::move(file)), m_strPath(strPath), m_nDevice(nDevice), m_nInode(nInode) {}

  CIoResult Sync() override {
    if (RetryOnEintr([&] { return ::fdatasync(m_file.Get()); }) == 0)
      return {};
    return SyncFailure(m_strPath, errno);
  }

  bool IsSameFile(const CFileSync& other) const override {
    const auto* pOther = dynamic_cast<const CPosixFileSync*>(&other);
    return pOther != nullptr && pOther->IsOf(m_nDevice, m_nInode);
  }

  bool IsOf(dev_t nDevice, ino_t nInode) const {
    return nDevice == m_nDevice && nInode == m_nInode;
  }

 private:
  CPosixFd m_file;
  std::string m_strPath;
  dev_t m_nDevice;
  ino_t m_nInode;
};

class CPosixFile final : public CFile {
 public:
  // info: the fstat the open made.
  CPosixFile(CPosixFd&& file, const std::string& strPath, const struct stat& info)
      : m_file(std::move(file)),
        m_strPath(strPath),
        m_nDevice(info.st_dev),
        m_nInode(info.st_ino),
        m_nOpenSize(info.st_size) {}

  CIoResult GetSize(std::uint64_t& nSize) override {
    // The open's fstat answers the first question, as a second fstat just after it would.
    if (m_nOpenSize >= 0) {
      nSize = static_cast<std::uint64_t>(std::exchange(m_nOpenSize, -1));
      return {};
    }
    struct stat info {};
    if (::fstat(m_file.Get(), &info) != 0)
      return Fail("read", errno);
    if (info.st_size < 0)
      return Fail("read", EOVERFLOW);
    nSize = static_cast<std::uint64_t>(info.st_size);
    return {};
  }

  CFileId GetId() const override {
    return {static_cast<std::uint64_t>(m_nDevice), static_cast<std::uint64_t>(m_nInode)};
  }

  CIoResult Seek(std::uint64_t nOffset) override {
    m_nOpenSize = -1;
    if (nOffset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return Fail("read", EOVERFLOW);
    if (::lseek(m_file.Get(), static_cast<off_t>(nOffset), SEEK_SET) < 0)
      return Fail("read", errno);
    return {};
  }

  CIoResult Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    nRead = 0;
    m_nOpenSize = -1;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nRead < nBytes) {
      const ssize_t nGot =
          RetryOnEintr([&] { return ::read(m_file.Get(), pBytes + nRead, nBytes - nRead); });
      if (nGot < 0)
        return Fail("read", errno);
      if (nGot == 0)
        break;  // end of file
      nRead += static_cast<std::size_t>(nGot);
    }
    return {};
  }

  CIoResult Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
    nWritten = 0;
    m_nOpenSize = -1;
    const ssize_t nPut = RetryOnEintr([&] { return ::write(m_file.Get(), pBuffer, nBytes); });
    if (nPut < 0)
      return Fail("write", errno);
    nWritten = static_cast<std::size_t>(nPut);
    if (nWritten == nBytes)
      return {};
    // A regular file takes less than asked only when it reaches a limit of the disk.
    const std::string strReason = "the disk is full (only " + std::to_string(nWritten) + " of " +
                                  std::to_string(nBytes) + " bytes went in)";
    if (nWritten > 0 && TakeBackTail(nWritten))
      nWritten = 0;
    return CIoResult::Failed(DescribeError("write", m_strPath, strReason),
                             CIoResult::EKind::kDiskFull);
  }

  CIoResult Truncate(std::uint64_t nSize) override {
    if (nSize > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return Fail("cut", EOVERFLOW);
    m_nOpenSize = -1;
    if (RetryOnEintr([&] { return ::ftruncate(m_file.Get(), static_cast<off_t>(nSize)); }) != 0)
      return Fail("cut", errno);
    return {};
  }

  CIoResult Sync() override {
    if (RetryOnEintr([&] { return ::fdatasync(m_file.Get()); }) == 0)
      return {};
    return SyncFailure(m_strPath, errno);
  }

  std::unique_ptr<CFileSync> CloseForSync(CIoResult& result) override {
    result = {};
    // The lock belongs to this open file, which the sync keeps: let other writers in now.
    (void)RetryOnEintr([&] { return ::flock(m_file.Get(), LOCK_UN); });
    return std::make_unique<CPosixFileSync>(std::move(m_file), m_strPath, m_nDevice, m_nInode);
  }

  bool IsSyncedBy(const CFileSync& sync) const override {
    // The lock goes with the close: nothing else holds this descriptor (it is never duplicated
    // and is closed on exec).
    const auto* pSync = dynamic_cast<const CPosixFileSync*>(&sync);
    return pSync != nullptr && pSync->IsOf(m_nDevice, m_nInode);
  }

 private:
  CIoResult Fail(const char* pszAction, int nError) const {
    return CIoResult::Failed(
        DescribeError(pszAction, m_strPath, nError),
        IsDiskFullError(nError) ? CIoResult::EKind::kDiskFull : CIoResult::EKind::kOther);
  }

  // A full disk can take the first part of a record only. When those bytes still end the file
  // they are cut off again, so that no torn record stays and the next one starts where this
  // one should have. Bytes that another program appended after them are never cut.
  bool TakeBackTail(std::size_t nBytes) {
    // With O_APPEND the position is just after the bytes this write put in.
    const off_t nEnd = ::lseek(m_file.Get(), 0, SEEK_CUR);
    struct stat info {};
    if (nEnd < static_cast<off_t>(nBytes) || ::fstat(m_file.Get(), &info) != 0 ||
        info.st_size != nEnd)
      return false;
    const off_t nStart = nEnd - static_cast<off_t>(nBytes);
    return RetryOnEintr([&] { return ::ftruncate(m_file.Get(), nStart); }) == 0 &&
           ::lseek(m_file.Get(), nStart, SEEK_SET) == nStart;
  }

  CPosixFd m_file;
  std::string m_strPath;
  dev_t m_nDevice;
  ino_t m_nInode;
  // The size the open found, until it is asked for or the file is used otherwise; then -1.
  off_t m_nOpenSize;
};

class CPosixFileSystem final : public CFileSystem {
 public:
  std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted,
                                    CIoResult& result) override {
    using EKind = CIoResult::EKind;
    bExisted = false;
    result = {};
    // O_APPEND puts every record at the end even while another program appends. A link in
    // the file's place is not followed.
    constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW;
    // The existing file is opened without O_CREAT, a new one only with O_EXCL, so bExisted
    // is exact. The file may vanish or appear between the two; a few rounds settle that.
    for (int nRound = 0; nRound < 8; ++nRound) {
      bool bFound = true;
      CPosixFd file;
      struct stat info {};
      CFileOpen found = OpenRegularFile(strPath, kFlags, 0644, file, &info);
      if (found.eFound == EFileFound::kMissing) {
        bFound = false;
        found = OpenRegularFile(strPath, kFlags | O_CREAT | O_EXCL, 0644, file, &info);
        if (found.nSystemError == EEXIST)
          continue;
        if (found.nSystemError != 0) {
          const int nError = found.nSystemError;
          EKind eKind = EKind::kOther;
          if (nError == ENOENT || nError == ENOTDIR)
            eKind = EKind::kNoFolder;
          else if (IsDiskFullError(nError))
            eKind = EKind::kDiskFull;
          result = CIoResult::Failed(DescribeCreateError(strPath, nError), eKind);
          return nullptr;
        }
      }
      if (!found.IsOpen()) {
        if (found.nSystemError == ENOTDIR)
          result = CIoResult::Failed(DescribeError("store in", FolderOf(strPath), ENOTDIR),
                                     EKind::kNoFolder);
        else if (found.eFound == EFileFound::kFailed)
          result = CIoResult::Failed(DescribeError("open", strPath, found.nSystemError));
        else
          result = CIoResult::Failed(found.Why("open", strPath));
        return nullptr;
      }
      // Only one writer of ours at a time; readers take no lock and are not held up.
      if (RetryOnEintr([&] { return ::flock(file.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        const int nError = errno;
        result = CIoResult::Failed(DescribeError("open", strPath, nError),
                                   nError == EWOULDBLOCK ? EKind::kInUse : EKind::kOther);
        return nullptr;
      }
      bExisted = bFound;
      return std::make_unique<CPosixFile>(std::move(file), strPath, info);
    }
    result =
        CIoResult::Failed(DescribeError("open", strPath, "it keeps vanishing and coming back"));
    return nullptr;
  }

  CIoResult SyncFolder(const std::string& strFolder) override {
    std::string strWhy;
    if (::SyncFolder(strFolder, strWhy))
      return {};
    return CIoResult::Failed(std::move(strWhy));
  }
};

}  // namespace

std::unique_ptr<CFileSystem> CreateFileSystem() {
  return std::make_unique<CPosixFileSystem>();
}
