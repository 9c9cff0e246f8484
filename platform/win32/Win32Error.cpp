/*
 * Turns Windows error codes into words in two layers. Win32ErrorText() asks the system and tidies
 * the answer; the file and port variants first pick fixed words for a few codes and leave the rest
 * to it.
 */
#include "platform/win32/Win32Error.h"

#include "platform/ErrorText.h"

std::string Win32ErrorText(DWORD nError) {
  char szText[256] = {};
  // IGNORE_INSERTS is needed because no arguments are passed for placeholders such as %1 in a
  // system message.
  DWORD nLength = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, nError, 0, szText, sizeof szText, nullptr);
  // The system's text ends with a full stop and a line end, which a status line does not want.
  while (nLength > 0 && (szText[nLength - 1] == '\r' || szText[nLength - 1] == '\n' ||
                         szText[nLength - 1] == '.' || szText[nLength - 1] == ' '))
    --nLength;
  // Zero covers both a failed lookup and a text that the trimming used up.
  if (nLength == 0)
    return "system error " + std::to_string(nError);
  // The length has to be given: trimming lowers only nLength, and the cut characters are still in
  // szText.
  return std::string(szText, nLength);
}

std::string Win32Error(std::string_view strContext, DWORD nError) {
  std::string strText(strContext);
  strText += ": ";
  strText += Win32ErrorText(nError);
  return strText;
}

std::string Win32FileErrorText(DWORD nError) {
  switch (nError) {
    case ERROR_PATH_NOT_FOUND:
      return kFolderMissingText;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kFileInUseText;
    default:
      return Win32ErrorText(nError);
  }
}

std::string Win32PortErrorText(DWORD nError) {
  switch (nError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return kNoSuchDeviceText;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return std::string(kPortInUseText) + ", or " + kPermissionDeniedText;
    default:
      return Win32ErrorText(nError);
  }
}
