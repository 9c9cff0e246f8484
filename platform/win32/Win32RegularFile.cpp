/*
 * Opens files by name and keeps only regular disk files. OpenRegularFile judges the opened handle,
 * not the path, so a name swapped after the open does not change the answer; Refused looks at the
 * path only to word a failed open. OpenReadFile builds on it and hands the handle to a reader that
 * reads by offset.
 */
#include "platform/win32/Win32RegularFile.h"

#include <algorithm>

#include "platform/ErrorText.h"
#include "platform/win32/Win32Error.h"

namespace {

constexpr char kIsWin32LinkText[] = "it is a link, not a regular file";

CFileOpen Found(EFileFound eFound, std::string strReason, DWORD nError = 0) {
  return {eFound, std::move(strReason), static_cast<int>(nError)};
}

// A folder opened without backup semantics is refused as access denied: told as a folder.
CFileOpen Refused(const std::string& strPath, DWORD nError) {
  if (nError == ERROR_FILE_NOT_FOUND)
    return Found(EFileFound::kMissing, Win32ErrorText(nError), nError);
  const DWORD nAttributes = ::GetFileAttributesA(strPath.c_str());
  if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Found(EFileFound::kNotRegular, kIsFolderText);
  return Found(EFileFound::kFailed, Win32ErrorText(nError), nError);
}

class CWin32ReadFile final : public CReadFile {
 public:
  explicit CWin32ReadFile(CWinHandle&& file) : m_file(std::move(file)) {}

  bool GetSize(std::uint64_t& nSize) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_file.Get(), &size) || size.QuadPart < 0)
      return false;
    nSize = static_cast<std::uint64_t>(size.QuadPart);
    return true;
  }

  // Loops until the buffer is full or the file ends, so true with nRead below nBytes means the end
  // was reached. Bytes read before a failure stay counted in nRead.
  bool ReadAt(std::uint64_t nOffset, void* pBuffer, std::size_t nBytes,
              std::size_t& nRead) override {
    nRead = 0;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nRead < nBytes) {
      const std::uint64_t nAt = nOffset + nRead;
      OVERLAPPED at{};
      // The 64-bit offset goes in as two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
      at.Offset = static_cast<DWORD>(nAt);
      at.OffsetHigh = static_cast<DWORD>(nAt >> 32);
      const DWORD nWant = static_cast<DWORD>(std::min<std::size_t>(nBytes - nRead, MAXDWORD));
      DWORD nGot = 0;
      // With an OVERLAPPED offset, a read that starts at the end of the file fails with
      // ERROR_HANDLE_EOF: that counts as the end, not as an error.
      if (!::ReadFile(m_file.Get(), pBytes + nRead, nWant, &nGot, &at))
        return ::GetLastError() == ERROR_HANDLE_EOF;
      if (nGot == 0)
        break;  // end of file
      nRead += nGot;
    }
    return true;
  }

 private:
  CWinHandle m_file;
};

}  // namespace

CFileOpen OpenRegularFile(const std::string& strPath, DWORD nAccess, DWORD nShare,
                          DWORD nDisposition, DWORD nFlags, SECURITY_ATTRIBUTES* pAttributes,
                          CWinHandle& file, bool* pbExisted) {
  file.Close();
  if (strPath.empty() || strPath.find('\0') != std::string::npos)
    return Found(EFileFound::kFailed, Win32ErrorText(ERROR_INVALID_NAME), ERROR_INVALID_NAME);
  CWinHandle opened(
      ::CreateFileA(strPath.c_str(), nAccess, nShare, pAttributes, nDisposition, nFlags, nullptr));
  // Taken at once, before a later call overwrites it. It matters after a successful open too,
  // where ERROR_ALREADY_EXISTS tells that the file was there before.
  const DWORD nOpenError = ::GetLastError();
  if (!opened.IsOpen())
    return Refused(strPath, nOpenError);
  // Zeroed so that, when the query fails for a pipe or a console, neither attribute test below
  // matches and the file type decides.
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(opened.Get(), FileAttributeTagInfo, &info, sizeof(info))) {
    const DWORD nError = ::GetLastError();
    // A pipe or a console has no such information: it is told by its type below.
    if (::GetFileType(opened.Get()) == FILE_TYPE_DISK)
      return Found(EFileFound::kFailed, Win32ErrorText(nError), nError);
  }
  // Without the flag the open has followed the link, and info describes its target.
  if ((nFlags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 &&
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return Found(EFileFound::kNotRegular, kIsWin32LinkText);
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Found(EFileFound::kNotRegular, kIsFolderText);
  switch (::GetFileType(opened.Get())) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      return Found(EFileFound::kNotRegular, "it is a pipe, not a regular file");
    case FILE_TYPE_CHAR:
      return Found(EFileFound::kNotRegular, kIsDeviceText);
    default:
      return Found(EFileFound::kNotRegular, kNotRegularFileText);
  }
  if (pbExisted != nullptr)
    *pbExisted = nOpenError == ERROR_ALREADY_EXISTS;
  // Handed over only after every check: on the earlier returns file stays closed and opened closes
  // its own handle.
  file = std::move(opened);
  return Found(EFileFound::kRegularFile, {});
}

std::unique_ptr<CReadFile> OpenReadFile(const std::string& strPath, CFileOpen& found) {
  CWinHandle file;
  found =
      OpenRegularFile(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, file);
  if (!found.IsOpen())
    return nullptr;
  return std::make_unique<CWin32ReadFile>(std::move(file));
}
