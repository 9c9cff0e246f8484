#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/win32/CWinHandle.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32ServiceFolder.h"

namespace {

// Full control for the system and the administrators, read for the users, in the folder and
// everything made in it; nothing inherited from the machine data folder, where every user may
// create files.
constexpr const char* kServiceFolderSddl =
    "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Frees what the security functions allocated with LocalAlloc.
template <typename T>
struct CLocalPointer {
  T p = nullptr;
  ~CLocalPointer() {
    if (p != nullptr)
      ::LocalFree(p);
  }
};

bool IsTrustedOwner(PSID pOwner) {
  for (const WELL_KNOWN_SID_TYPE eType : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    BYTE abSid[SECURITY_MAX_SID_SIZE];
    DWORD nSize = sizeof abSid;
    if (::CreateWellKnownSid(eType, nullptr, abSid, &nSize) && ::EqualSid(pOwner, abSid))
      return true;
  }
  // The installing administrator, where the system makes a user's files their own.
  HANDLE hToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken))
    return false;
  const CWinHandle token(hToken);
  BYTE abUser[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD nSize = 0;
  return ::GetTokenInformation(token.Get(), TokenUser, abUser, sizeof abUser, &nSize) &&
         ::EqualSid(pOwner, reinterpret_cast<TOKEN_USER*>(abUser)->User.Sid);
}

}  // namespace

bool PrepareServiceFolder(const std::string& strFolder, std::string& strWhy) {
  CLocalPointer<PSECURITY_DESCRIPTOR> descriptor;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kServiceFolderSddl, SDDL_REVISION_1,
                                                              &descriptor.p, nullptr)) {
    strWhy = Win32Error("cannot protect " + strFolder, ::GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.p, FALSE};
  if (::CreateDirectoryA(strFolder.c_str(), &attributes))
    return true;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    strWhy = Win32Error("cannot create " + strFolder, ::GetLastError());
    return false;
  }
  // Made before the install: by a user, it could be a link to elsewhere or hold files of
  // theirs for the service to read.
  const DWORD nAttributes = ::GetFileAttributesA(strFolder.c_str());
  if (nAttributes == INVALID_FILE_ATTRIBUTES || (nAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    strWhy = strFolder + " is not a plain folder: remove it, then install again";
    return false;
  }
  PSID pOwner = nullptr;
  CLocalPointer<PSECURITY_DESCRIPTOR> existing;
  const DWORD nRead =
      ::GetNamedSecurityInfoA(strFolder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                              &pOwner, nullptr, nullptr, nullptr, &existing.p);
  if (nRead != ERROR_SUCCESS) {
    strWhy = Win32Error("cannot read the owner of " + strFolder, nRead);
    return false;
  }
  if (pOwner == nullptr || !IsTrustedOwner(pOwner)) {
    strWhy = strFolder + " belongs to another user: check what it holds and remove it, " +
             "then install again";
    return false;
  }
  BOOL bPresent = FALSE;
  BOOL bDefaulted = FALSE;
  PACL pDacl = nullptr;
  (void)::GetSecurityDescriptorDacl(descriptor.p, &bPresent, &pDacl, &bDefaulted);
  const DWORD nSet =
      ::SetNamedSecurityInfoA(const_cast<char*>(strFolder.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, pDacl, nullptr);
  if (nSet != ERROR_SUCCESS) {
    strWhy = Win32Error("cannot protect " + strFolder, nSet);
    return false;
  }
  return true;
}
