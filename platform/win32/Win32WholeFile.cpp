#include <windows.h>
// After windows.h, which these need.
#include <sddl.h>

#include <string>

#include "platform/WholeFile.h"
#include "platform/win32/CWinHandle.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32RegularFile.h"

namespace {

std::string Describe(const char* pszAction, const std::string& strPath, DWORD nError) {
  return Win32Error(std::string("cannot ") + pszAction + " " + strPath, nError);
}

// The SDDL of a protected ACL that lets the user of this process alone at the file: no
// inherited entry from the folder, no group, not even the administrators' group.
bool OwnerOnlySddl(std::string& strSddl) {
  HANDLE hToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken))
    return false;
  const CWinHandle token(hToken);
  DWORD nSize = 0;
  (void)::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &nSize);
  std::string buffer(nSize, '\0');
  if (nSize == 0 || !::GetTokenInformation(token.Get(), TokenUser, buffer.data(), nSize, &nSize))
    return false;
  const auto* pUser = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPSTR pszSid = nullptr;
  if (!::ConvertSidToStringSidA(pUser->User.Sid, &pszSid))
    return false;
  strSddl = std::string("D:P(A;;FA;;;") + pszSid + ")";
  ::LocalFree(pszSid);
  return true;
}

// Frees what ConvertStringSecurityDescriptorToSecurityDescriptorA made.
struct CLocalMemory {
  PSECURITY_DESCRIPTOR p = nullptr;
  ~CLocalMemory() {
    if (p != nullptr)
      ::LocalFree(p);
  }
};

// A reader (a metrics collector) holding the file without delete sharing blocks the rename
// for as long as its read takes: a few short waits outlast that.
constexpr int kReplaceTries = 5;
constexpr DWORD kReplaceWaitMs = 20;

// Writes strContent to a new file strTemp, flushed to the disk with bFlush. false with strWhy;
// strTemp is then gone.
bool WriteTemp(const std::string& strTemp, std::string_view strContent,
               SECURITY_ATTRIBUTES* pAttributes, bool bFlush, std::string& strWhy) {
  // Whatever else stands in the temporary file's place is someone else's: refused, and left.
  CWinHandle file;
  const CFileOpen found = OpenRegularFile(strTemp, GENERIC_WRITE, 0, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, pAttributes, file);
  if (!found.IsOpen()) {
    strWhy = found.Why("write", strTemp);
    return false;
  }
  DWORD nWritten = 0;
  if (strContent.size() > MAXDWORD ||
      !::WriteFile(file.Get(), strContent.data(), static_cast<DWORD>(strContent.size()), &nWritten,
                   nullptr) ||
      nWritten != strContent.size() || (bFlush && !::FlushFileBuffers(file.Get()))) {
    strWhy = Describe("write", strTemp, ::GetLastError());
    file.Close();
    (void)::DeleteFileA(strTemp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool CreateKeyFile(const std::string& strPath, std::string_view strContent, bool bOwnerOnly,
                   bool& bExisted, std::string& strWhy) {
  bExisted = false;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  CLocalMemory descriptor;
  if (bOwnerOnly) {
    std::string strSddl;
    if (!OwnerOnlySddl(strSddl) || !::ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                       strSddl.c_str(), SDDL_REVISION_1, &descriptor.p, nullptr)) {
      strWhy = Describe("protect", strPath, ::GetLastError());
      return false;
    }
    attributes.lpSecurityDescriptor = descriptor.p;
  }
  // Written under a name of its own and moved into place without replacing: a crash leaves no
  // half key, and a second logger starting at the same moment keeps the first one's file.
  const std::string strTemp = strPath + ".new." + std::to_string(::GetCurrentProcessId());
  if (!WriteTemp(strTemp, strContent, &attributes, true, strWhy))
    return false;
  if (!::MoveFileExA(strTemp.c_str(), strPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD nError = ::GetLastError();
    (void)::DeleteFileA(strTemp.c_str());
    if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) {
      bExisted = true;
      return true;
    }
    strWhy = Describe("create", strPath, nError);
    return false;
  }
  return true;
}

bool ReplaceWholeFile(const std::string& strPath, std::string_view strContent, EReplace eReplace,
                      std::string& strWhy) {
  const bool bDurable = eReplace == EReplace::kDurable;
  const std::string strTemp = strPath + ".tmp";
  if (!WriteTemp(strTemp, strContent, nullptr, bDurable, strWhy))
    return false;
  const DWORD nFlags = MOVEFILE_REPLACE_EXISTING | (bDurable ? MOVEFILE_WRITE_THROUGH : 0);
  for (int nTry = 1;; ++nTry) {
    if (::MoveFileExA(strTemp.c_str(), strPath.c_str(), nFlags))
      return true;
    const DWORD nError = ::GetLastError();
    const bool bHeld = nError == ERROR_SHARING_VIOLATION || nError == ERROR_ACCESS_DENIED;
    if (!bHeld || nTry == kReplaceTries) {
      strWhy = Describe("replace", strPath, nError);
      (void)::DeleteFileA(strTemp.c_str());
      return false;
    }
    ::Sleep(kReplaceWaitMs);
  }
}

bool ReadKeyFile(const std::string& strPath, std::size_t nMaxBytes, std::string& strContent,
                 bool& bMissing, std::string& strWhy) {
  bMissing = false;
  strContent.clear();
  CWinHandle file;
  const CFileOpen found = OpenRegularFile(strPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr, file);
  if (!found.IsOpen()) {
    bMissing = found.eFound == EFileFound::kMissing;
    strWhy = found.Why("read", strPath);
    return false;
  }
  char acBuffer[4096];
  for (;;) {
    DWORD nGot = 0;
    if (!::ReadFile(file.Get(), acBuffer, sizeof acBuffer, &nGot, nullptr)) {
      strWhy = Describe("read", strPath, ::GetLastError());
      return false;
    }
    if (nGot == 0)
      return true;
    strContent.append(acBuffer, nGot);
    if (strContent.size() > nMaxBytes) {
      strWhy = "cannot read " + strPath + ": it is too large for a key file";
      return false;
    }
  }
}

bool KeepKeyFilePrivate(const std::string& strPath, std::string& strWas, std::string& strWhy) {
  // The key file's protected ACL is made with it (CreateKeyFile); a changed ACL is the
  // owner's own doing and is kept.
  (void)strPath;
  (void)strWhy;
  strWas.clear();
  return true;
}
