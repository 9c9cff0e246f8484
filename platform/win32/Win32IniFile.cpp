#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"
#include "platform/IniText.h"

namespace {

// The API takes zero-terminated texts; a NUL inside a view would cut it silently.
bool HasNul(std::string_view str) {
  return str.find('\0') != std::string_view::npos;
}

class CWin32IniFile final : public CIniFile {
 public:
  std::string GetString(std::string_view strSection, std::string_view strKey,
                        std::string_view strDefault, std::size_t nCapacity,
                        const std::string& strPath) const override {
    if (nCapacity == 0)
      return {};
    const std::string strDefaultText(strDefault.substr(0, strDefault.find('\0')));
    if (HasNul(strSection) || HasNul(strKey) || strPath.empty() || nCapacity > MAXDWORD)
      return strDefaultText.substr(0, nCapacity - 1);
    std::vector<char> buffer(nCapacity, '\0');
    const DWORD nCopied = ::GetPrivateProfileStringA(
        std::string(strSection).c_str(), std::string(strKey).c_str(), strDefaultText.c_str(),
        buffer.data(), static_cast<DWORD>(nCapacity), strPath.c_str());
    return std::string(buffer.data(), std::min<std::size_t>(nCopied, nCapacity - 1));
  }

  int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
             const std::string& strPath) const override {
    if (HasNul(strSection) || HasNul(strKey) || strPath.empty())
      return nDefault;
    return static_cast<int>(::GetPrivateProfileIntA(
        std::string(strSection).c_str(), std::string(strKey).c_str(), nDefault, strPath.c_str()));
  }

  bool WriteString(std::string_view strSection, std::string_view strKey, std::string_view strValue,
                   const std::string& strPath) override {
    if (strPath.empty() || HasNul(strPath) || !IsWritableIniEntry(strSection, strKey, strValue))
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
