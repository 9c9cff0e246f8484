#include "platform/IniText.h"

#include <climits>
#include <cstddef>
#include <optional>
#include <vector>

namespace {

// One line of the text: [nBegin, nEnd) is its content without the line ending, nNext the
// start of the following line.
struct CLine {
  std::size_t nBegin;
  std::size_t nEnd;
  std::size_t nNext;
};

// Where a key's line and the end of its section lie. Indexes into the line list.
struct CLocation {
  std::optional<std::size_t> nKeyLine;
  std::optional<std::size_t> nLastSectionLine;  // last non-blank line of the section
};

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

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view strA, std::string_view strB) {
  if (strA.size() != strB.size())
    return false;
  for (std::size_t i = 0; i < strA.size(); ++i) {
    if (LowerAscii(strA[i]) != LowerAscii(strB[i]))
      return false;
  }
  return true;
}

std::vector<CLine> SplitLines(std::string_view strText) {
  std::vector<CLine> lines;
  std::size_t nBegin = 0;
  while (nBegin < strText.size()) {
    const std::size_t nNewline = strText.find('\n', nBegin);
    const std::size_t nNext = nNewline == std::string_view::npos ? strText.size() : nNewline + 1;
    std::size_t nEnd = nNewline == std::string_view::npos ? strText.size() : nNewline;
    if (nEnd > nBegin && strText[nEnd - 1] == '\r')
      --nEnd;
    lines.push_back({nBegin, nEnd, nNext});
    nBegin = nNext;
  }
  return lines;
}

// The section name of a header line; nullopt for any other line. A header that lacks its
// closing bracket still opens a section, so its keys never join the section before it.
std::optional<std::string_view> SectionName(std::string_view strLine) {
  strLine = Trim(strLine);
  if (strLine.empty() || strLine.front() != '[')
    return std::nullopt;
  strLine.remove_prefix(1);
  return Trim(strLine.substr(0, strLine.find(']')));
}

bool IsComment(std::string_view strLine) {
  strLine = Trim(strLine);
  return !strLine.empty() && (strLine.front() == ';' || strLine.front() == '#');
}

// The key of a "key=value" line and, in strValue, its trimmed value.
std::optional<std::string_view> KeyOf(std::string_view strLine, std::string_view& strValue) {
  if (IsComment(strLine))
    return std::nullopt;
  const std::size_t nEquals = strLine.find('=');
  if (nEquals == std::string_view::npos)
    return std::nullopt;
  strValue = Trim(strLine.substr(nEquals + 1));
  return Trim(strLine.substr(0, nEquals));
}

CLocation Locate(std::string_view strText, const std::vector<CLine>& lines,
                 std::string_view strSection, std::string_view strKey, std::string_view& strValue) {
  // The names asked for are trimmed like the names in the text, so " key " finds "key".
  strSection = Trim(strSection);
  strKey = Trim(strKey);
  CLocation location;
  bool bInSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view strLine =
        strText.substr(lines[i].nBegin, lines[i].nEnd - lines[i].nBegin);
    if (const auto name = SectionName(strLine)) {
      // Only the first section of the name counts.
      if (bInSection)
        break;
      bInSection = EqualNoCase(*name, strSection);
      if (bInSection)
        location.nLastSectionLine = i;
      continue;
    }
    if (!bInSection)
      continue;
    if (!Trim(strLine).empty())
      location.nLastSectionLine = i;
    const auto key = KeyOf(strLine, strValue);
    if (key && EqualNoCase(*key, strKey)) {
      location.nKeyLine = i;
      break;
    }
  }
  return location;
}

std::string_view LineEnding(std::string_view strText) {
  const std::size_t nNewline = strText.find('\n');
  return (nNewline != std::string_view::npos && nNewline > 0 && strText[nNewline - 1] == '\r')
             ? "\r\n"
             : "\n";
}

// What ends the text's last line when the text lacks a final line feed; a CR already there
// is half of a CRLF, so that line keeps its content.
std::string_view EndOfLastLine(std::string_view strText, std::string_view strEol) {
  if (strText.empty() || strText.back() == '\n')
    return {};
  return strText.back() == '\r' ? "\n" : strEol;
}

}  // namespace

bool FindIniValue(std::string_view strText, std::string_view strSection, std::string_view strKey,
                  std::string& strValue) {
  const std::vector<CLine> lines = SplitLines(strText);
  std::string_view strFound;
  if (!Locate(strText, lines, strSection, strKey, strFound).nKeyLine)
    return false;
  strFound = strFound.substr(0, strFound.find('\0'));
  // A value in matching quotes reads without them, as the system's profile functions do.
  if (strFound.size() >= 2 && (strFound.front() == '"' || strFound.front() == '\'') &&
      strFound.back() == strFound.front())
    strFound = strFound.substr(1, strFound.size() - 2);
  strValue.assign(strFound);
  return true;
}

std::string SetIniValue(std::string_view strText, std::string_view strSection,
                        std::string_view strKey, std::string_view strValue) {
  const std::vector<CLine> lines = SplitLines(strText);
  std::string_view strOld;
  const CLocation location = Locate(strText, lines, strSection, strKey, strOld);
  const std::string_view strEol = LineEnding(strText);
  std::string strEntry;
  strEntry.append(strKey).append("=").append(strValue);

  std::string strResult;
  strResult.reserve(strText.size() + strSection.size() + strEntry.size() + 8);
  if (location.nKeyLine) {
    const CLine& line = lines[*location.nKeyLine];
    strResult.append(strText.substr(0, line.nBegin));
    strResult.append(strEntry);
    strResult.append(strText.substr(line.nEnd));
  } else if (location.nLastSectionLine &&
             (lines[*location.nLastSectionLine].nNext < strText.size() || strText.back() == '\n')) {
    const CLine& line = lines[*location.nLastSectionLine];
    strResult.append(strText.substr(0, line.nEnd));
    strResult.append(strEol).append(strEntry);
    strResult.append(strText.substr(line.nEnd));
  } else if (location.nLastSectionLine) {
    // The section's last line ends the text without a line feed: the entry follows it, ended.
    strResult.append(strText).append(EndOfLastLine(strText, strEol));
    strResult.append(strEntry).append(strEol);
  } else {
    strResult.append(strText).append(EndOfLastLine(strText, strEol));
    strResult.append("[").append(strSection).append("]").append(strEol);
    strResult.append(strEntry).append(strEol);
  }
  return strResult;
}

bool IsWritableIniEntry(std::string_view strSection, std::string_view strKey,
                        std::string_view strValue) {
  constexpr std::string_view kLineBreaks("\r\n\0", 3);
  const auto bClean = [&](std::string_view str) {
    return str.find_first_of(kLineBreaks) == std::string_view::npos;
  };
  if (!bClean(strSection) || !bClean(strKey) || !bClean(strValue))
    return false;
  // A value in matching quotes would read back without them.
  const std::string_view strTrimmedValue = Trim(strValue);
  if (strTrimmedValue.size() >= 2 &&
      (strTrimmedValue.front() == '"' || strTrimmedValue.front() == '\'') &&
      strTrimmedValue.back() == strTrimmedValue.front())
    return false;
  if (Trim(strSection).empty() || strSection.find(']') != std::string_view::npos)
    return false;
  // A key must not read as a header or a comment.
  const std::string_view strTrimmedKey = Trim(strKey);
  if (strTrimmedKey.empty() || strKey.find('=') != std::string_view::npos)
    return false;
  return strTrimmedKey.find_first_of("[;#") != 0;
}

int ParseIniInt(std::string_view strValue) {
  std::size_t i = 0;
  while (i < strValue.size() && IsBlank(strValue[i]))
    ++i;
  bool bNegative = false;
  if (i < strValue.size() && (strValue[i] == '-' || strValue[i] == '+')) {
    bNegative = strValue[i] == '-';
    ++i;
  }
  // Accumulate as a negative number: its range holds INT_MIN.
  long long nValue = 0;
  for (; i < strValue.size() && strValue[i] >= '0' && strValue[i] <= '9'; ++i) {
    nValue = nValue * 10 - (strValue[i] - '0');
    if (nValue < INT_MIN)
      return bNegative ? INT_MIN : INT_MAX;
  }
  if (bNegative)
    return static_cast<int>(nValue);
  return nValue < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-nValue);
}
