/*
 * Walks the values of one registry key by index and turns the text ones into a sorted list of
 * ports. The key is opened and closed within each GetPorts() call, so the object keeps just the
 * root and the path. After an error part-way the list still holds the ports found up to then, so
 * the result must be checked before the list is taken as complete.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/CRegistryPortList.h"

namespace {

constexpr DWORD kBufferSize = 260;

bool LessNoCase(const CPortInfo& a, const CPortInfo& b) {
  // The lambda takes unsigned char because tolower() is undefined for a negative char, which a
  // letter outside ASCII can be.
  return std::lexicographical_compare(
      a.strName.begin(), a.strName.end(), b.strName.begin(), b.strName.end(),
      [](unsigned char ca, unsigned char cb) { return std::tolower(ca) < std::tolower(cb); });
}

// Text of a REG_SZ value, which the registry does not promise to end with a zero.
std::string DataText(const char* pData, DWORD nData) {
  const std::string strData(pData, nData);
  // Without a zero find() gives npos and the whole data stays; "COM3" stored with its zero comes
  // as 5 bytes and leaves 4.
  return strData.substr(0, strData.find('\0'));
}

}  // namespace

CRegistryPortList::CRegistryPortList(HKEY hRoot, std::string strSubKey)
    : m_hRoot(hRoot), m_strSubKey(std::move(strSubKey)) {}

bool CRegistryPortList::GetPorts(std::vector<CPortInfo>& ports) const {
  ports.clear();
  HKEY hKey = nullptr;
  if (::RegOpenKeyExA(m_hRoot, m_strSubKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
    return false;
  bool bResult = false;
  for (DWORD nIndex = 0;; ++nIndex) {
    char szName[kBufferSize];
    char abData[kBufferSize];
    // Both sizes are set anew each round: the call overwrites them with the lengths it found, and
    // a short value would otherwise shrink the room for the next.
    DWORD nName = kBufferSize;
    DWORD nData = kBufferSize;
    DWORD nType = 0;
    const LONG nCode = ::RegEnumValueA(hKey, nIndex, szName, &nName, nullptr, &nType,
                                       reinterpret_cast<BYTE*>(abData), &nData);
    if (nCode != ERROR_SUCCESS) {
      bResult = nCode == ERROR_NO_MORE_ITEMS;
      break;
    }
    if (nType != REG_SZ)
      continue;
    std::string strPort = DataText(abData, nData);
    if (strPort.empty())
      continue;
    ports.push_back({std::move(strPort), std::string(szName, nName)});
  }
  if (::RegCloseKey(hKey) != ERROR_SUCCESS)
    bResult = false;
  std::stable_sort(ports.begin(), ports.end(), LessNoCase);
  return bResult;
}

std::unique_ptr<CPortList> CreateSystemPortList() {
  return std::make_unique<CRegistryPortList>(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM");
}
