// The INI text functions on any text and any names: nothing crashes, a value read is trimmed
// and whole, and a value written reads back while the other keys keep theirs.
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
  if (FindIniValue(strText, strSection, strKey, strFound)) {
    // Trimmed, then cut at a NUL: blanks may end it, and begin it only inside quotes.
    Check(strFound.empty() || !IsBlank(strFound.front()) ||
          strText.find_first_of("\"'") != std::string::npos);
    Check(strFound.find_first_of(std::string_view("\n\0", 2)) == std::string::npos);
    (void)ParseIniInt(strFound);
  }
  (void)ParseIniInt(strValue);

  if (!IsWritableIniEntry(strSection, strKey, strValue))
    return 0;
  const std::string strWritten = SetIniValue(strText, strSection, strKey, strValue);
  std::string strReadBack;
  Check(FindIniValue(strWritten, strSection, strKey, strReadBack));
  Check(strReadBack == Trim(strValue));

  if (!EqualNoCase(Trim(strOtherKey), Trim(strKey))) {
    std::string strBefore;
    std::string strAfter;
    const bool bBefore = FindIniValue(strText, strSection, strOtherKey, strBefore);
    const bool bAfter = FindIniValue(strWritten, strSection, strOtherKey, strAfter);
    Check(bBefore == bAfter && strBefore == strAfter);
  }
  return 0;
}
