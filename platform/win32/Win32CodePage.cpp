#include "platform/win32/Win32CodePage.h"

#include <windows.h>

#include <climits>

bool ToCodePage(std::wstring_view strWide, std::string& strText) {
  strText.clear();
  if (strWide.empty())
    return true;
  if (strWide.size() > static_cast<std::size_t>(INT_MAX))
    return false;
  const int nWide = static_cast<int>(strWide.size());
  // No best fit: a look-alike character ("a" for "ä" outside the code page) names another
  // folder as surely as a question mark does.
  BOOL bUsedDefault = FALSE;
  const int nBytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strWide.data(), nWide,
                                           nullptr, 0, nullptr, &bUsedDefault);
  if (nBytes <= 0 || bUsedDefault)
    return false;
  std::string strBytes(static_cast<std::size_t>(nBytes), '\0');
  if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, strWide.data(), nWide, strBytes.data(),
                            nBytes, nullptr, &bUsedDefault) != nBytes ||
      bUsedDefault)
    return false;
  strText = std::move(strBytes);
  return true;
}
