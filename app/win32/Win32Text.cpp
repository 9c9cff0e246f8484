/*
 * Fetches string-table texts through a fixed buffer, which cuts them at 511 characters, and takes
 * a text's first line.
 */
#include "app/win32/Win32Text.h"

std::string LoadResourceString(HINSTANCE hInstance, UINT nId) {
  char szText[512] = {};
  const int nLength = ::LoadStringA(hInstance, nId, szText, sizeof(szText));
  return nLength > 0 ? std::string(szText, static_cast<std::size_t>(nLength)) : std::string();
}

std::string FirstLine(const std::string& strText) {
  return strText.substr(0, strText.find('\n'));
}
