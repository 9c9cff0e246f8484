#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ErrorText.h"
#include "platform/IniFile.h"
#include "platform/IniText.h"
#include "platform/win32/CWinHandle.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32RegularFile.h"

namespace {

// The API takes zero-terminated texts; a NUL inside a view would cut it silently.
bool HasNul(std::string_view str) {
  return str.find('\0') != std::string_view::npos;
}

// The profile functions give the default alike for a file that is missing and for one they
// cannot read; the file is looked at first to tell the two apart.
EIniRead CheckFile(const std::string& strPath, std::string& strWhy) {
  const DWORD nAttributes = ::GetFileAttributesA(strPath.c_str());
  if (nAttributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD nError = ::GetLastError();
    strWhy = Win32ErrorText(nError);
    return nError == ERROR_FILE_NOT_FOUND || nError == ERROR_PATH_NOT_FOUND ? EIniRead::kNoFile
                                                                            : EIniRead::kUnreadable;
  }
  if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    strWhy = kIsFolderText;
    return EIniRead::kUnreadable;
  }
  CWinHandle file;
  const CFileOpen found =
      OpenRegularFile(strPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, file);
  if (!found.IsOpen()) {
    strWhy = found.strReason;
    return EIniRead::kUnreadable;
  }
  LARGE_INTEGER nSize{};
  if (!::GetFileSizeEx(file.Get(), &nSize)) {
    strWhy = Win32ErrorText(::GetLastError());
    return EIniRead::kUnreadable;
  }
  // The same bound as the other systems' reader, so that a file reads alike on both.
  if (static_cast<unsigned long long>(nSize.QuadPart) > kMaxIniFileBytes) {
    strWhy = "it is larger than " + std::to_string(kMaxIniFileBytes / 1024 / 1024) + " MiB";
    return EIniRead::kUnreadable;
  }
  strWhy.clear();
  return EIniRead::kRead;
}

class CWin32IniFile final : public CIniFile {
 public:
  std::string GetString(std::string_view strSection, std::string_view strKey,
                        std::string_view strDefault, std::size_t nCapacity,
                        const std::string& strPath, CIniRead& read) const override {
    read.eRead = CheckFile(strPath, read.strWhy);
    if (nCapacity == 0)
      return {};
    const std::string strDefaultText(strDefault.substr(0, strDefault.find('\0')));
    if (read.eRead != EIniRead::kRead || HasNul(strSection) || HasNul(strKey) || strPath.empty() ||
        nCapacity > MAXDWORD)
      return strDefaultText.substr(0, nCapacity - 1);
    std::vector<char> buffer(nCapacity, '\0');
    const DWORD nCopied = ::GetPrivateProfileStringA(
        std::string(strSection).c_str(), std::string(strKey).c_str(), strDefaultText.c_str(),
        buffer.data(), static_cast<DWORD>(nCapacity), strPath.c_str());
    return std::string(buffer.data(), std::min<std::size_t>(nCopied, nCapacity - 1));
  }

  int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
             const std::string& strPath, CIniRead& read) const override {
    read.eRead = CheckFile(strPath, read.strWhy);
    if (read.eRead != EIniRead::kRead || HasNul(strSection) || HasNul(strKey) || strPath.empty())
      return nDefault;
    return static_cast<int>(::GetPrivateProfileIntA(
        std::string(strSection).c_str(), std::string(strKey).c_str(), nDefault, strPath.c_str()));
  }

  // strWhy stays empty: the caller words a failed write itself.
  bool WriteString(std::string_view strSection, std::string_view strKey, std::string_view strValue,
                   const std::string& strPath, std::string& strWhy) override {
    strWhy.clear();
    if (strPath.empty() || HasNul(strPath) || !IsWritableIniEntry(strSection, strKey, strValue))
      return false;
    // A file that the reads refuse is not rewritten either: it is kept as it is.
    std::string strReadWhy;
    if (CheckFile(strPath, strReadWhy) == EIniRead::kUnreadable)
      return false;
    return ::WritePrivateProfileStringA(std::string(strSection).c_str(),
                                        std::string(strKey).c_str(), std::string(strValue).c_str(),
                                        strPath.c_str()) != 0;
  }
};

}  // namespace

std::unique_ptr<CIniFile> CreateIniFile() {
  return std::make_unique<CWin32IniFile>();
}
