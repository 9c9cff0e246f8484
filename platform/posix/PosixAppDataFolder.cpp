#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/AppDataFolder.h"

namespace {

// The variable's value when it is set and not empty.
bool ReadEnvironment(const char* pszName, std::string_view& strValue) {
  const char* pszValue = std::getenv(pszName);
  if (pszValue == nullptr || *pszValue == '\0')
    return false;
  strValue = pszValue;
  return true;
}

// Drops closing separators but keeps a lone "/".
std::string WithoutClosingSeparator(std::string_view strPath) {
  while (strPath.size() > 1 && strPath.back() == '/')
    strPath.remove_suffix(1);
  return std::string(strPath);
}

}  // namespace

bool GetLocalAppDataFolder(std::string& strFolder) {
  std::string_view strValue;
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG base-directory rules say.
  if (ReadEnvironment("XDG_DATA_HOME", strValue) && strValue.front() == '/') {
    strFolder = WithoutClosingSeparator(strValue);
    return true;
  }
  if (ReadEnvironment("HOME", strValue)) {
    std::string strHome = WithoutClosingSeparator(strValue);
    if (strHome == "/")
      strHome.clear();
    strFolder = strHome + "/.local/share";
    return true;
  }
  return false;
}

bool GetMachineAppDataFolder(std::string& /*strFolder*/) {
  return false;
}

bool CreateFolderWithParents(const std::string& strFolder) {
  if (strFolder.empty())
    return false;
  std::error_code error;
  std::filesystem::create_directories(strFolder, error);
  return std::filesystem::is_directory(strFolder, error);
}
