/*
 * Replaces a file's text by writing a temporary file beside it and renaming that over the target,
 * so the old text stays in place until the new one is complete. After a failed write or a rename
 * that is given up, the temporary file is deleted and strWhy tells why.
 */
#include <windows.h>

#include <string>

#include "platform/FileReplace.h"
#include "platform/win32/CWinHandle.h"
#include "platform/win32/Win32Error.h"

namespace {

// A reader (a metrics collector) holding the file without delete sharing blocks the rename
// for as long as its read takes: a few short waits outlast that.
constexpr int kReplaceTries = 5;
constexpr DWORD kReplaceWaitMs = 20;

std::string Describe(const char* pszAction, const std::string& strPath, DWORD nError) {
  return Win32Error(std::string("cannot ") + pszAction + " " + strPath, nError);
}

}  // namespace

bool ReplaceFileText(const std::string& strPath, std::string_view text, std::string& strWhy) {
  const std::string strTemp = strPath + ".tmp";
  {
    CWinHandle hFile(::CreateFileA(strTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hFile.IsOpen()) {
      strWhy = Describe("write", strTemp, ::GetLastError());
      return false;
    }
    DWORD nPut = 0;
    if (text.size() > MAXDWORD ||
        !::WriteFile(hFile.Get(), text.data(), static_cast<DWORD>(text.size()), &nPut, nullptr) ||
        nPut != text.size()) {
      strWhy = Describe("write", strTemp, ::GetLastError());
      // The file was opened with no sharing, so it can be neither deleted nor renamed until this
      // handle is closed; after a good write the end of the block closes it.
      hFile = CWinHandle();
      (void)::DeleteFileA(strTemp.c_str());
      return false;
    }
  }
  for (int nTry = 1;; ++nTry) {
    if (::MoveFileExA(strTemp.c_str(), strPath.c_str(), MOVEFILE_REPLACE_EXISTING))
      return true;
    const DWORD nError = ::GetLastError();
    const bool bHeld = nError == ERROR_SHARING_VIOLATION || nError == ERROR_ACCESS_DENIED;
    // The last try gives up without a wait: five tries mean four waits, 4 x 20 = about 80 ms.
    if (!bHeld || nTry == kReplaceTries) {
      strWhy = Describe("replace", strPath, nError);
      (void)::DeleteFileA(strTemp.c_str());
      return false;
    }
    ::Sleep(kReplaceWaitMs);
  }
}
