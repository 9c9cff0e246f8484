/*
 * Keeps the recent files as numbered string values under one per-user registry key. Load and Store
 * build the same key path and value names, so what one writes the other finds. Registry failures
 * are not reported: Load returns what it could read, and Store gives up if the key cannot be
 * opened.
 */
#include "app/win32/CWin32RecentFileStore.h"

#include <windows.h>

#include "app/AppTexts.h"

namespace {

std::string RecentFileKey() {
  return std::string("Software\\") + kFrameworkKey + "\\" + kAppTitle + "\\" + kRecentFileSection;
}

// Index 0 is "File1".
std::string ValueName(std::size_t nIndex) {
  return "File" + std::to_string(nIndex + 1);
}

}  // namespace

std::vector<std::string> CWin32RecentFileStore::Load() {
  std::vector<std::string> files;
  HKEY hKey = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, RecentFileKey().c_str(), 0, KEY_READ, &hKey) !=
      ERROR_SUCCESS) {
    return files;
  }
  // Gaps close up: with only File1 and File3 present, the result has two entries.
  for (std::size_t i = 0; i < CRecentFileList::kRecentFileCount; ++i) {
    char szPath[MAX_PATH + 1] = {};
    // One byte is held back, so data stored without its terminating null still ends in the zeroed
    // buffer.
    DWORD nSize = sizeof(szPath) - 1;
    DWORD nType = 0;
    if (::RegQueryValueExA(hKey, ValueName(i).c_str(), nullptr, &nType,
                           reinterpret_cast<BYTE*>(szPath), &nSize) == ERROR_SUCCESS &&
        nType == REG_SZ && szPath[0] != '\0') {
      files.emplace_back(szPath);
    }
  }
  (void)::RegCloseKey(hKey);
  return files;
}

void CWin32RecentFileStore::Store(const std::vector<std::string>& files, std::size_t nCount) {
  HKEY hKey = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, RecentFileKey().c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Slots past the end of the list are deleted: two files with nCount 4 write File1 and File2 and
  // remove File3 and File4.
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::string strName = ValueName(i);
    if (i < files.size()) {
      const std::string& strEntry = files[i];
      (void)::RegSetValueExA(hKey, strName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(strEntry.c_str()),
                             static_cast<DWORD>(strEntry.size() + 1));
    } else {
      (void)::RegDeleteValueA(hKey, strName.c_str());
    }
  }
  (void)::RegCloseKey(hKey);
}

bool CWin32RecentFileStore::IsSameFile(const std::string& strA, const std::string& strB) const {
  return ::lstrcmpiA(strA.c_str(), strB.c_str()) == 0;
}
