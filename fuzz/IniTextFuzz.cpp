// The INI text functions on any text and any names, in any of the encodings they read:
// nothing crashes, a value read is trimmed and whole, and a value written reads back while
// the other keys keep theirs and the text its encoding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniText.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view str) {
  while (!str.empty() && IsBlank(str.front()))
    str.remove_prefix(1);
  while (!str.empty() && IsBlank(str.back()))
    str.remove_suffix(1);
  return str;
}

bool EqualNoCase(std::string_view strA, std::string_view strB) {
  if (strA.size() != strB.size())
    return false;
  for (std::size_t i = 0; i < strA.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(strA[i]) != lower(strB[i]))
      return false;
  }
  return true;
}

void Check(bool bHolds) {
  if (!bHolds)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  FuzzedDataProvider data(pData, nSize);
  const std::string strSection = data.ConsumeRandomLengthString(24);
  const std::string strKey = data.ConsumeRandomLengthString(24);
  const std::string strOtherKey = data.ConsumeRandomLengthString(24);
  const std::string strValue = data.ConsumeRandomLengthString(48);
  const std::string strText = data.ConsumeRemainingBytesAsString();

  std::string strFound;
  if (FindIniValue(strText, strSection, strKey, strFound) == EIniFind::kFound) {
    // Trimmed, then cut at a NUL: blanks may end it, and begin it only inside quotes.
    Check(strFound.empty() || !IsBlank(strFound.front()) ||
          strText.find_first_of("\"'") != std::string::npos);
    Check(strFound.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    (void)ParseIniInt(strFound);
  }
  (void)ParseIniInt(strValue);

  if (!IsWritableIniEntry(strSection, strKey, strValue))
    return 0;
  const std::string strWritten = SetIniValue(strText, strSection, strKey, strValue);
  std::string strReadBack;
  Check(FindIniValue(strWritten, strSection, strKey, strReadBack) == EIniFind::kFound);
  Check(strReadBack == Trim(strValue));
  // The text keeps its byte-order mark, and with it its encoding.
  Check(strWritten.compare(0, 2, "\xFF\xFE") == 0 || strText.compare(0, 2, "\xFF\xFE") != 0);
  Check(strWritten.compare(0, 3, "\xEF\xBB\xBF") == 0 ||
        strText.compare(0, 3, "\xEF\xBB\xBF") != 0);

  if (!EqualNoCase(Trim(strOtherKey), Trim(strKey))) {
    std::string strBefore;
    std::string strAfter;
    const EIniFind eBefore = FindIniValue(strText, strSection, strOtherKey, strBefore);
    const EIniFind eAfter = FindIniValue(strWritten, strSection, strOtherKey, strAfter);
    Check(eBefore == eAfter && strBefore == strAfter);
  }
  return 0;
}
