#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/Win32ServiceFolder.h"

namespace {

std::string TestFolder() {
  char szTemp[MAX_PATH];
  if (::GetTempPathA(sizeof szTemp, szTemp) == 0)
    return {};
  return std::string(szTemp) + "ts-service-folder-" + std::to_string(::GetCurrentProcessId());
}

// Wine keeps no access rules on folders: what they say cannot be read back there.
bool IsWine() {
  const HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
  return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

// An existing folder is taken over only when it is a plain one: a file (or a link) in its
// place is refused, and a folder of ours is taken again at a second install.
TEST(ServiceFolder, OnlyAPlainFolderIsTakenOver) {
  const std::string strFolder = TestFolder();
  std::string strWhy;
  ASSERT_TRUE(PrepareServiceFolder(strFolder, strWhy)) << strWhy;
  EXPECT_TRUE(PrepareServiceFolder(strFolder, strWhy)) << strWhy;  // installed again
  EXPECT_TRUE(::RemoveDirectoryA(strFolder.c_str()));

  const HANDLE hFile = ::CreateFileA(strFolder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  ::CloseHandle(hFile);
  EXPECT_FALSE(PrepareServiceFolder(strFolder, strWhy));
  EXPECT_EQ(strWhy, strFolder + " is not a plain folder: remove it, then install again");
  EXPECT_TRUE(::DeleteFileA(strFolder.c_str()));
}

// The folder of a service that runs as the system: only the system and the administrators
// may change it, and nothing is inherited from a folder where every user may create files.
TEST(ServiceFolder, IsMadeForTheSystemAndTheAdministratorsAlone) {
  if (IsWine())
    GTEST_SKIP() << "Wine keeps no access rules on folders: not checked here";
  const std::string strFolder = TestFolder();
  std::string strWhy;
  ASSERT_TRUE(PrepareServiceFolder(strFolder, strWhy)) << strWhy;

  PACL pDacl = nullptr;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoA(strFolder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &pDacl, nullptr, &pDescriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL nControl = 0;
  DWORD nRevision = 0;
  EXPECT_TRUE(::GetSecurityDescriptorControl(pDescriptor, &nControl, &nRevision));
  EXPECT_NE(nControl & SE_DACL_PROTECTED, 0);
  ASSERT_NE(pDacl, nullptr);
  BYTE abUsers[SECURITY_MAX_SID_SIZE];
  DWORD nSize = sizeof abUsers;
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, abUsers, &nSize));
  int nUsersEntries = 0;
  for (DWORD i = 0; i < pDacl->AceCount; ++i) {
    void* pAce = nullptr;
    ASSERT_TRUE(::GetAce(pDacl, i, &pAce));
    const auto* pAllowed = static_cast<const ACCESS_ALLOWED_ACE*>(pAce);
    ASSERT_EQ(pAllowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    if (::EqualSid(const_cast<DWORD*>(&pAllowed->SidStart), abUsers)) {
      ++nUsersEntries;
      EXPECT_EQ(pAllowed->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC), 0u);
    }
  }
  EXPECT_EQ(pDacl->AceCount, 3u);
  EXPECT_EQ(nUsersEntries, 1);
  ::LocalFree(pDescriptor);
  EXPECT_TRUE(::RemoveDirectoryA(strFolder.c_str()));
}

}  // namespace
