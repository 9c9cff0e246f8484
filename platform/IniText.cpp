#include "platform/IniText.h"

#include <algorithm>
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

// CR LF, a bare LF and a bare CR each end a line, as the system's profile functions read them.
std::vector<CLine> SplitLines(std::string_view strText) {
  std::vector<CLine> lines;
  std::size_t nBegin = 0;
  while (nBegin < strText.size()) {
    const std::size_t nBreak = strText.find_first_of("\r\n", nBegin);
    if (nBreak == std::string_view::npos) {
      lines.push_back({nBegin, strText.size(), strText.size()});
      break;
    }
    std::size_t nNext = nBreak + 1;
    if (strText[nBreak] == '\r' && nNext < strText.size() && strText[nNext] == '\n')
      ++nNext;
    lines.push_back({nBegin, nBreak, nNext});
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

// The ending of the text's first line, for the lines added to it; LF for a text of one line.
std::string_view LineEnding(std::string_view strText) {
  const std::size_t nBreak = strText.find_first_of("\r\n");
  if (nBreak == std::string_view::npos || strText[nBreak] == '\n')
    return "\n";
  return nBreak + 1 < strText.size() && strText[nBreak + 1] == '\n' ? "\r\n" : "\r";
}

// What ends the text's last line when the text lacks a final line break; a CR at the end of a
// text of CR LF lines is half of one, so it gets its LF.
std::string_view EndOfLastLine(std::string_view strText, std::string_view strEol) {
  if (strText.empty() || strText.back() == '\n')
    return {};
  if (strText.back() == '\r')
    return strEol == "\r\n" ? "\n" : "";
  return strEol;
}

// One change of a text: [nBegin, nEnd) becomes strInsert.
struct CEdit {
  std::size_t nBegin;
  std::size_t nEnd;
  std::string strInsert;
};

// The one change that sets strKey to strValue: the first matching "key=value" line is
// replaced, or the key is added after the last non-blank line of its section, or the section
// is added at the end.
CEdit PlanValue(std::string_view strText, std::string_view strSection, std::string_view strKey,
                std::string_view strValue) {
  const std::vector<CLine> lines = SplitLines(strText);
  std::string_view strOld;
  const CLocation location = Locate(strText, lines, strSection, strKey, strOld);
  const std::string_view strEol = LineEnding(strText);
  std::string strEntry;
  strEntry.append(strKey).append("=").append(strValue);

  if (location.nKeyLine) {
    const CLine& line = lines[*location.nKeyLine];
    return {line.nBegin, line.nEnd, std::move(strEntry)};
  }
  if (location.nLastSectionLine &&
      lines[*location.nLastSectionLine].nNext > lines[*location.nLastSectionLine].nEnd) {
    const std::size_t nAt = lines[*location.nLastSectionLine].nEnd;
    return {nAt, nAt, std::string(strEol) + strEntry};
  }
  // At the end: after the section's last line, which ends the text without a line break, or
  // with the section itself first.
  std::string strInsert(EndOfLastLine(strText, strEol));
  if (!location.nLastSectionLine)
    strInsert.append("[").append(strSection).append("]").append(strEol);
  strInsert.append(strEntry).append(strEol);
  return {strText.size(), strText.size(), std::move(strInsert)};
}

// The value of strKey, trimmed, cut at a NUL and out of matching quotes, and the line it is on.
std::optional<CLine> FindValue(std::string_view strText, std::string_view strSection,
                               std::string_view strKey, std::string_view& strValue) {
  const std::vector<CLine> lines = SplitLines(strText);
  const CLocation location = Locate(strText, lines, strSection, strKey, strValue);
  if (!location.nKeyLine)
    return std::nullopt;
  strValue = strValue.substr(0, strValue.find('\0'));
  // A value in matching quotes reads without them, as the system's profile functions do.
  if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') &&
      strValue.back() == strValue.front())
    strValue = strValue.substr(1, strValue.size() - 2);
  return lines[*location.nKeyLine];
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr char kUnrepresentable = '?';

// An INI file's bytes as 8-bit text. A UTF-16 file's code units map one to one onto the
// text's bytes, so that an offset into the text is the index of a code unit.
struct CDecoded {
  bool bUtf16 = false;
  std::string_view strMark;       // the byte-order mark the file starts with, if any
  std::string_view strBytesText;  // the text of an 8-bit file: its bytes after the mark
  std::string strUtf16Text;       // the text of a UTF-16 file
  std::vector<std::size_t> wide;  // offsets of the code units that 8 bits cannot hold
  std::string_view strOddByte;    // a UTF-16 file's last byte when it has an odd number

  std::string_view Text() const { return bUtf16 ? std::string_view(strUtf16Text) : strBytesText; }
};

CDecoded Decode(std::string_view strBytes) {
  CDecoded decoded;
  if (strBytes.substr(0, kUtf16LeMark.size()) == kUtf16LeMark) {
    decoded.bUtf16 = true;
    decoded.strMark = kUtf16LeMark;
    const std::string_view strUnits = strBytes.substr(kUtf16LeMark.size());
    decoded.strUtf16Text.reserve(strUnits.size() / 2);
    for (std::size_t i = 0; i + 1 < strUnits.size(); i += 2) {
      const unsigned nUnit = static_cast<unsigned char>(strUnits[i]) |
                             static_cast<unsigned>(static_cast<unsigned char>(strUnits[i + 1]))
                                 << 8;
      // Below 0x100 a code unit is its Latin-1 byte; anything above has no 8-bit form.
      if (nUnit >= 0x100)
        decoded.wide.push_back(decoded.strUtf16Text.size());
      decoded.strUtf16Text.push_back(nUnit < 0x100 ? static_cast<char>(nUnit) : kUnrepresentable);
    }
    decoded.strOddByte = strUnits.substr(strUnits.size() & ~std::size_t{1});
    return decoded;
  }
  if (strBytes.substr(0, kUtf8Mark.size()) == kUtf8Mark)
    decoded.strMark = kUtf8Mark;
  decoded.strBytesText = strBytes.substr(decoded.strMark.size());
  return decoded;
}

// 8-bit text as UTF-16LE code units: each byte is its Latin-1 character.
void AppendUtf16Le(std::string& strOut, std::string_view strText) {
  for (const char c : strText) {
    strOut.push_back(c);
    strOut.push_back('\0');
  }
}

}  // namespace

EIniFind FindIniValue(std::string_view strBytes, std::string_view strSection,
                      std::string_view strKey, std::string& strValue) {
  const CDecoded decoded = Decode(strBytes);
  std::string_view strFound;
  const std::optional<CLine> line = FindValue(decoded.Text(), strSection, strKey, strFound);
  if (!line)
    return EIniFind::kMissing;
  const auto wide = std::lower_bound(decoded.wide.begin(), decoded.wide.end(), line->nBegin);
  if (wide != decoded.wide.end() && *wide < line->nEnd)
    return EIniFind::kRefused;
  strValue.assign(strFound);
  return EIniFind::kFound;
}

std::string SetIniValue(std::string_view strBytes, std::string_view strSection,
                        std::string_view strKey, std::string_view strValue) {
  const CDecoded decoded = Decode(strBytes);
  const std::string_view strText = decoded.Text();
  const CEdit edit = PlanValue(strText, strSection, strKey, strValue);
  std::string strResult;
  strResult.reserve(strBytes.size() + 2 * edit.strInsert.size());
  strResult.append(decoded.strMark);
  if (!decoded.bUtf16) {
    strResult.append(strText.substr(0, edit.nBegin));
    strResult.append(edit.strInsert);
    strResult.append(strText.substr(edit.nEnd));
    return strResult;
  }
  // The file's own code units around the change, so that characters 8 bits cannot hold
  // elsewhere in it stay as they were.
  const std::string_view strUnits = strBytes.substr(decoded.strMark.size());
  strResult.append(strUnits.substr(0, 2 * edit.nBegin));
  AppendUtf16Le(strResult, edit.strInsert);
  strResult.append(strUnits.substr(2 * edit.nEnd, 2 * (strText.size() - edit.nEnd)));
  strResult.append(decoded.strOddByte);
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
