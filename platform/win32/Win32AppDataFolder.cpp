#include <shlobj.h>
#include <windows.h>

#include <string>
#include <utility>

#include "platform/win32/Win32CodePage.h"

#include "platform/AppDataFolder.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsFolder(const std::string& strPath) {
  const DWORD nAttributes = ::GetFileAttributesA(strPath.c_str());
  return nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Length of the part that is never created: "C:\", "\\server\share\" or a leading "\".
std::size_t RootLength(const std::string& strPath) {
  if (strPath.size() >= 2 && strPath[1] == ':')
    return strPath.size() >= 3 && IsSeparator(strPath[2]) ? 3 : 2;
  if (strPath.size() >= 2 && IsSeparator(strPath[0]) && IsSeparator(strPath[1])) {
    // Server and share name, then their closing separator.
    std::size_t nPos = 2;
    for (int nPart = 0; nPart < 2 && nPos < strPath.size(); ++nPart) {
      while (nPos < strPath.size() && !IsSeparator(strPath[nPos]))
        ++nPos;
      if (nPos < strPath.size())
        ++nPos;
    }
    return nPos;
  }
  return IsSeparator(strPath[0]) ? 1 : 0;
}

}  // namespace

bool GetLocalAppDataFolder(std::string& strFolder) {
  char szFolder[MAX_PATH] = {};
  if (FAILED(
          ::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, szFolder)))
    return false;
  strFolder = szFolder;
  while (strFolder.size() > 3 && IsSeparator(strFolder.back()))
    strFolder.pop_back();
  return !strFolder.empty();
}

bool GetMachineAppDataFolder(std::string& strFolder) {
  PWSTR pszFolder = nullptr;
  const HRESULT hResult = ::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &pszFolder);
  std::string strAnsi;
  // The program works in the system code page: a folder it cannot name there is none.
  const bool bNamed = SUCCEEDED(hResult) && ToCodePage(pszFolder, strAnsi);
  ::CoTaskMemFree(pszFolder);
  if (!bNamed)
    return false;
  strFolder = std::move(strAnsi);
  while (strFolder.size() > 3 && IsSeparator(strFolder.back()))
    strFolder.pop_back();
  return !strFolder.empty();
}

bool CreateFolderWithParents(const std::string& strFolder) {
  if (strFolder.empty() || strFolder.find('\0') != std::string::npos)
    return false;
  // Each parent in turn; one that exists already fails harmlessly.
  for (std::size_t nPos = RootLength(strFolder); nPos <= strFolder.size(); ++nPos) {
    if (nPos == strFolder.size() || IsSeparator(strFolder[nPos])) {
      const std::string strPart = strFolder.substr(0, nPos);
      if (!strPart.empty() && !IsSeparator(strPart.back()))
        (void)::CreateDirectoryA(strPart.c_str(), nullptr);
    }
  }
  return IsFolder(strFolder);
}
