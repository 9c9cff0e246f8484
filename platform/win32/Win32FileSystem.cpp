#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/win32/CWinHandle.h"

namespace {

class CWin32File final : public CFile {
 public:
  explicit CWin32File(CWinHandle&& hFile) : m_hFile(std::move(hFile)) {}

  bool GetSize(std::uint64_t& nSize) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_hFile.Get(), &size) || size.QuadPart < 0)
      return false;
    nSize = static_cast<std::uint64_t>(size.QuadPart);
    return true;
  }

  bool Seek(std::uint64_t nOffset) override {
    if (nOffset > static_cast<std::uint64_t>(LLONG_MAX))
      return false;
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(nOffset);
    return ::SetFilePointerEx(m_hFile.Get(), distance, nullptr, FILE_BEGIN) != 0;
  }

  bool Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    nRead = 0;
    auto* pBytes = static_cast<unsigned char*>(pBuffer);
    while (nRead < nBytes) {
      const DWORD nWant = static_cast<DWORD>(std::min<std::size_t>(nBytes - nRead, MAXDWORD));
      DWORD nGot = 0;
      if (!::ReadFile(m_hFile.Get(), pBytes + nRead, nWant, &nGot, nullptr))
        return false;
      if (nGot == 0)
        break;  // end of file
      nRead += nGot;
    }
    return true;
  }

  bool Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
    nWritten = 0;
    if (nBytes > MAXDWORD)
      return false;
    DWORD nPut = 0;
    if (!::WriteFile(m_hFile.Get(), pBuffer, static_cast<DWORD>(nBytes), &nPut, nullptr))
      return false;
    nWritten = nPut;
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
};

class CWin32FileSystem final : public CFileSystem {
 public:
  std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted) override {
    bExisted = false;
    if (strPath.empty() || strPath.find('\0') != std::string::npos)
      return nullptr;
    // Others may read while we write; a second writer (or a reader that denies sharing
    // our write) makes the open fail.
    CWinHandle hFile(::CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hFile.IsOpen())
      return nullptr;
    // OPEN_ALWAYS reports an existing file this way, right after a successful open.
    bExisted = ::GetLastError() == ERROR_ALREADY_EXISTS;
    return std::make_unique<CWin32File>(std::move(hFile));
  }
};

}  // namespace

std::unique_ptr<CFileSystem> CreateFileSystem() {
  return std::make_unique<CWin32FileSystem>();
}
