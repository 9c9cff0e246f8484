#include "platform/win32/Win32CodePage.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A folder name goes into the code page whole or not at all: "C:\??" or a look-alike letter
// would name another folder.
TEST(Win32CodePageTest, TakesOnlyNamesTheCodePageHolds) {
  const bool bWestern = ::GetACP() == 1252;  // what Wine gives an English locale
  const struct {
    const char* pszCase;
    std::wstring strWide;
    bool bWesternOnly;  // another code page may hold it
    bool bTaken;
    std::string strText;
  } cases[] = {
      {"plain", L"C:\\Logs", false, true, "C:\\Logs"},
      {"empty", L"", false, true, ""},
      {"an emoji, in no 8-bit code page", L"C:\\\U0001F600", false, false, ""},
      {"Chinese", L"C:\\\u65E5\u5FD7", true, false, ""},
      {"a letter that has only a look-alike", L"C:\\\u0101", true, false, ""},
      {"a letter of the code page", L"C:\\Caf\u00E9", true, true, "C:\\Caf\xE9"},
  };
  for (const auto& c : cases) {
    if (c.bWesternOnly && !bWestern)
      continue;
    std::string strText = "stale";
    EXPECT_EQ(ToCodePage(c.strWide, strText), c.bTaken) << c.pszCase;
    EXPECT_EQ(strText, c.strText) << c.pszCase;
  }
}

}  // namespace
