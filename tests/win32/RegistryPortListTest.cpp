/*
 * Runs CRegistryPortList against real registry values under a scratch key, so the result does not
 * depend on the machine's ports. The process id in the key's name keeps test processes running
 * side by side apart. The tests fill the key through m_hKey, while the list opens it itself from
 * the root and m_strSubKey, so both must name the same key.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/CRegistryPortList.h"

namespace {

// A key of its own under the current user's registry, in place of SERIALCOMM.
class RegistryPortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_strSubKey =
        "Software\\TallyScribeTests\\SERIALCOMM-" + std::to_string(::GetCurrentProcessId());
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, m_strSubKey.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // Still null if SetUp could not create the key: TearDown runs even then.
    if (m_hKey)
      ::RegCloseKey(m_hKey);
    (void)::RegDeleteKeyA(HKEY_CURRENT_USER, m_strSubKey.c_str());
  }
  void SetText(const std::string& strName, const std::string& strData) {
    // The + 1 stores the closing zero too: "COM2" goes in as 5 bytes.
    ASSERT_EQ(::RegSetValueExA(m_hKey, strName.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(strData.c_str()),
                               static_cast<DWORD>(strData.size() + 1)),
              ERROR_SUCCESS);
  }
  static std::vector<std::string> Names(const std::vector<CPortInfo>& ports) {
    std::vector<std::string> names;
    for (const CPortInfo& port : ports)
      names.push_back(port.strName + "=" + port.strDescription);
    return names;
  }

  std::string m_strSubKey;
  HKEY m_hKey = nullptr;
};

TEST_F(RegistryPortListTest, ListsTextValuesByTheirDataSortedWithoutCase) {
  SetText("\\Device\\Serial1", "COM2");
  SetText("\\Device\\Serial0", "COM10");
  SetText("\\Device\\VCP0", "com1");
  SetText("\\Device\\Empty", "");
  const DWORD nNumber = 3;
  ASSERT_EQ(::RegSetValueExA(m_hKey, "\\Device\\Number", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&nNumber), sizeof nNumber),
            ERROR_SUCCESS);

  // The empty text and the number are left out. The order is that of text, not of port numbers:
  // COM10 comes before COM2 because '1' sorts before '2'.
  std::vector<CPortInfo> ports;
  EXPECT_TRUE(CRegistryPortList(HKEY_CURRENT_USER, m_strSubKey).GetPorts(ports));
  EXPECT_EQ(Names(ports),
            (std::vector<std::string>{"com1=\\Device\\VCP0", "COM10=\\Device\\Serial0",
                                      "COM2=\\Device\\Serial1"}));
}

TEST_F(RegistryPortListTest, ValueTooLongOrMissingKeyFails) {
  SetText("\\Device\\Serial0", "COM3");
  SetText("\\Device\\Long", std::string(300, 'x'));
  std::vector<CPortInfo> ports;
  // 300 characters and the zero make 301 bytes; that one value fails the call, though COM3 is
  // valid.
  EXPECT_FALSE(CRegistryPortList(HKEY_CURRENT_USER, m_strSubKey).GetPorts(ports))
      << "data of 260 bytes or more ends the list";
  EXPECT_FALSE(CRegistryPortList(HKEY_CURRENT_USER, m_strSubKey + "\\Missing").GetPorts(ports));
  EXPECT_TRUE(ports.empty());
}

}  // namespace
