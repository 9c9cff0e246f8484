#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/ErrorText.h"
#include "platform/FileSystem.h"
#include "platform/FolderOf.h"
#include "platform/win32/CWinHandle.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32RegularFile.h"

namespace {

// "cannot <action> <path>: <reason>"
std::string DescribeError(const char* pszAction, const std::string& strPath,
                          const std::string& strReason) {
  return std::string("cannot ") + pszAction + " " + strPath + ": " + strReason;
}

std::string DescribeError(const char* pszAction, const std::string& strPath, DWORD nError) {
  return DescribeError(pszAction, strPath, Win32FileErrorText(nError));
}

// Why the day file could not be opened or created.
std::string DescribeOpenError(const std::string& strPath, DWORD nError) {
  switch (nError) {
    case ERROR_PATH_NOT_FOUND: {
      // Windows says the same of a folder that is a file: that one is told as it is.
      const std::string strFolder = FolderOf(strPath);
      const DWORD nAttributes =
          ::GetFileAttributesA(strFolder.substr(0, strFolder.size() - 1).c_str());
      if (nAttributes != INVALID_FILE_ATTRIBUTES && !(nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return DescribeError("store in", strFolder, "it is a file, not a folder");
      return DescribeError("store in", strFolder, nError);
    }
    default:
      return DescribeError("open", strPath, nError);
  }
}

bool IsDiskFullError(DWORD nError) {
  return nError == ERROR_DISK_FULL || nError == ERROR_HANDLE_DISK_FULL;
}

CIoResult::EKind KindOf(DWORD nError) {
  return IsDiskFullError(nError) ? CIoResult::EKind::kDiskFull : CIoResult::EKind::kOther;
}

// "cannot store in <path>: sync failed: <reason>": the bytes may be gone, whatever comes next.
CIoResult SyncFailure(const std::string& strPath, DWORD nError) {
  return CIoResult::Failed(
      "cannot store in " + strPath + ": sync failed: " + Win32FileErrorText(nError),
      KindOf(nError));
}

// Which file a handle has open, wherever it is moved on its volume. The volume is the path's:
// a file kept for its sync is opened again by the same path. Asking the volume for its serial
// number instead (GetFileInformationByHandle) costs Wine a request to its mount manager, which
// made it most of the cost of a stored line there.
struct CFileIdentity {
  std::uint64_t nIndex = 0;
  bool operator==(const CFileIdentity&) const = default;
};

// The FILE_INTERNAL_INFORMATION class of NtQueryInformationFile: the file's index on its
// volume, the same number GetFileInformationByHandle gives in two halves.
constexpr auto kFileInternalInformation = static_cast<FILE_INFORMATION_CLASS>(6);

bool GetIdentity(HANDLE hFile, CFileIdentity& identity) {
  LARGE_INTEGER index{};
  IO_STATUS_BLOCK status{};
  const NTSTATUS nStatus =
      ::NtQueryInformationFile(hFile, &status, &index, sizeof(index), kFileInternalInformation);
  if (nStatus != 0) {
    ::SetLastError(::RtlNtStatusToDosError(nStatus));
    return false;
  }
  identity.nIndex = static_cast<std::uint64_t>(index.QuadPart);
  return true;
}

// A day file kept for its sync. The writer's handle shares no writing, so holding it would
// keep out the next line's open: the file is opened again by name for the flush, and only
// when it is still the same file. FlushFileBuffers flushes the file, not one handle's writes.
class CWin32FileSync final : public CFileSync {
 public:
  CWin32FileSync(const std::string& strPath, const CFileIdentity& identity)
      : m_strPath(strPath), m_identity(identity) {}

  CIoResult Sync() override {
    CWinHandle hFile = Open();
    // Another logger of ours appending to the file holds it for well under a millisecond.
    for (int nStep = 0;
         !hFile.IsOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION && nStep < kShareWaitSteps;
         ++nStep) {
      ::Sleep(kShareWaitStepMs);
      hFile = Open();
    }
    if (!hFile.IsOpen())
      return SyncFailure(m_strPath, ::GetLastError());
    CFileIdentity identity;
    if (!GetIdentity(hFile.Get(), identity))
      return SyncFailure(m_strPath, ::GetLastError());
    if (!(identity == m_identity))
      return CIoResult::Failed(
          "cannot store in " + m_strPath +
          ": sync failed: the file was moved or replaced before it could be synced");
    if (!::FlushFileBuffers(hFile.Get()))
      return SyncFailure(m_strPath, ::GetLastError());
    return {};
  }

  bool IsSameFile(const CFileSync& other) const override {
    const auto* pOther = dynamic_cast<const CWin32FileSync*>(&other);
    // An index names a file on one volume only: files under two paths count as two, which
    // at worst syncs one file twice.
    return pOther != nullptr && pOther->m_identity == m_identity && pOther->m_strPath == m_strPath;
  }

 private:
  static constexpr int kShareWaitSteps = 16;
  static constexpr DWORD kShareWaitStepMs = 5;

  CWinHandle Open() const {
    return CWinHandle(::CreateFileA(
        m_strPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }

  std::string m_strPath;
  CFileIdentity m_identity;
};

class CWin32File final : public CFile {
 public:
  CWin32File(CWinHandle&& hFile, const std::string& strPath, const CFileIdentity& identity)
      : m_hFile(std::move(hFile)), m_strPath(strPath), m_identity(identity) {}

  CIoResult GetSize(std::uint64_t& nSize) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_hFile.Get(), &size))
      return Fail("read", ::GetLastError());
    if (size.QuadPart < 0)
      return Fail("read", ERROR_INVALID_DATA);
    nSize = static_cast<std::uint64_t>(size.QuadPart);
    return {};
  }

  // The index names the file on its volume; the store compares ids of one path only.
  CFileId GetId() const override { return {0, m_identity.nIndex}; }

  CIoResult Seek(std::uint64_t nOffset) override {
    if (nOffset > static_cast<std::uint64_t>(LLONG_MAX))
      return Fail("read", ERROR_NEGATIVE_SEEK);
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(nOffset);
    if (!::SetFilePointerEx(m_hFile.Get(), distance, nullptr, FILE_BEGIN))
      return Fail("read", ::GetLastError());
    return {};
  }

  CIoResult Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    nRead = 0;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nRead < nBytes) {
      const DWORD nWant = static_cast<DWORD>(std::min<std::size_t>(nBytes - nRead, MAXDWORD));
      DWORD nGot = 0;
      if (!::ReadFile(m_hFile.Get(), pBytes + nRead, nWant, &nGot, nullptr))
        return Fail("read", ::GetLastError());
      if (nGot == 0)
        break;  // end of file
      nRead += nGot;
    }
    return {};
  }

  CIoResult Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
    nWritten = 0;
    if (nBytes > MAXDWORD)
      return Fail("write", ERROR_INVALID_PARAMETER);
    // The sharing mode keeps other writers out while the file is open, so the end found here
    // is still the end when the write lands.
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(m_hFile.Get(), zero, nullptr, FILE_END))
      return Fail("write", ::GetLastError());
    DWORD nPut = 0;
    if (!::WriteFile(m_hFile.Get(), pBuffer, static_cast<DWORD>(nBytes), &nPut, nullptr))
      return Fail("write", ::GetLastError());
    nWritten = nPut;
    if (nWritten == nBytes)
      return {};
    const std::string strReason = "the disk is full (only " + std::to_string(nWritten) + " of " +
                                  std::to_string(nBytes) + " bytes went in)";
    if (nWritten > 0 && TakeBackTail(nWritten))
      nWritten = 0;
    return CIoResult::Failed(DescribeError("write", m_strPath, strReason),
                             CIoResult::EKind::kDiskFull);
  }

  CIoResult Truncate(std::uint64_t nSize) override {
    if (nSize > static_cast<std::uint64_t>(LLONG_MAX))
      return Fail("cut", ERROR_NEGATIVE_SEEK);
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(nSize);
    if (!::SetFilePointerEx(m_hFile.Get(), distance, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(m_hFile.Get()))
      return Fail("cut", ::GetLastError());
    return {};
  }

  CIoResult Sync() override {
    if (::FlushFileBuffers(m_hFile.Get()))
      return {};
    return SyncFailure(m_strPath, ::GetLastError());
  }

  std::unique_ptr<CFileSync> CloseForSync(CIoResult& result) override {
    result = {};
    m_hFile = CWinHandle();
    return std::make_unique<CWin32FileSync>(m_strPath, m_identity);
  }

 private:
  CIoResult Fail(const char* pszAction, DWORD nError) const {
    return CIoResult::Failed(DescribeError(pszAction, m_strPath, nError), KindOf(nError));
  }

  // A full disk can take the first part of a record only. When those bytes end the file they
  // are cut off again, so that no torn record stays and the next one starts where this one
  // should have.
  bool TakeBackTail(std::size_t nBytes) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER end{};
    LARGE_INTEGER size{};
    if (!::SetFilePointerEx(m_hFile.Get(), zero, &end, FILE_CURRENT) ||
        !::GetFileSizeEx(m_hFile.Get(), &size) || end.QuadPart != size.QuadPart ||
        end.QuadPart < static_cast<LONGLONG>(nBytes))
      return false;
    LARGE_INTEGER start{};
    start.QuadPart = end.QuadPart - static_cast<LONGLONG>(nBytes);
    return ::SetFilePointerEx(m_hFile.Get(), start, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(m_hFile.Get());
  }

  CWinHandle m_hFile;
  std::string m_strPath;
  CFileIdentity m_identity;  // found at the open
};

class CWin32FileSystem final : public CFileSystem {
 public:
  std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted,
                                    CIoResult& result) override {
    using EKind = CIoResult::EKind;
    bExisted = false;
    result = {};
    // Others may read while we write; a second writer (or a reader that denies sharing
    // our write) makes the open fail. A link in the file's place is opened as itself, so
    // that it is refused instead of followed.
    CWinHandle hFile;
    bool bFound = false;
    const CFileOpen found = OpenRegularFile(
        strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr, hFile, &bFound);
    if (found.eFound == EFileFound::kNotRegular) {
      result = CIoResult::Failed(found.Why("open", strPath));
      return nullptr;
    }
    if (!found.IsOpen()) {
      const auto nError = static_cast<DWORD>(found.nSystemError);
      EKind eKind = KindOf(nError);
      if (nError == ERROR_SHARING_VIOLATION || nError == ERROR_LOCK_VIOLATION)
        eKind = EKind::kInUse;
      else if (nError == ERROR_PATH_NOT_FOUND)
        eKind = EKind::kNoFolder;
      result = CIoResult::Failed(DescribeOpenError(strPath, nError), eKind);
      return nullptr;
    }
    // The identity is taken now, once, for the sync that follows the write.
    CFileIdentity identity;
    if (!GetIdentity(hFile.Get(), identity)) {
      result = CIoResult::Failed(DescribeError("open", strPath, ::GetLastError()));
      return nullptr;
    }
    bExisted = bFound;
    return std::make_unique<CWin32File>(std::move(hFile), strPath, identity);
  }

  // NTFS journals its names itself, and a folder handle cannot be flushed without
  // administrator rights: a new file's name needs nothing of ours.
  CIoResult SyncFolder(const std::string&) override { return {}; }
};

}  // namespace

std::unique_ptr<CFileSystem> CreateFileSystem() {
  return std::make_unique<CWin32FileSystem>();
}
