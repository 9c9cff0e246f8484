/*
 * Parses a message payload, one flat JSON object, into a CForwardedLine and gives nullopt for text
 * that does not fit. ParseForwardedLine moves a CJsonReader over the text from left to right,
 * collects the fields by name and only then picks the four it needs, so their order does not
 * matter and further fields are allowed. KeyOf joins file and record number into the short form
 * used in fault texts.
 */
#include "tests/forward/CForwardedLine.h"

#include <cctype>
#include <charconv>
#include <map>

namespace {

// A cursor over the payload; every Read* leaves it after what it read, or returns false.
class CJsonReader {
 public:
  explicit CJsonReader(std::string_view text) : m_text(text) {}

  // Space is skipped even when c is not there, but the character found instead stays unread, so
  // the caller can try another one, as ParseForwardedLine does with '}' after ','.
  bool Take(char c) {
    SkipSpace();
    if (m_nAt >= m_text.size() || m_text[m_nAt] != c)
      return false;
    ++m_nAt;
    return true;
  }
  bool AtEnd() {
    SkipSpace();
    return m_nAt == m_text.size();
  }
  bool ReadString(std::string& strOut) {
    if (!Take('"'))
      return false;
    strOut.clear();
    while (m_nAt < m_text.size()) {
      const char c = m_text[m_nAt++];
      if (c == '"')
        return true;
      // The cast matters where char is signed: a byte such as 0xE9 would be negative there and
      // pass for a control character.
      if (static_cast<unsigned char>(c) < 0x20)
        return false;
      if (c != '\\') {
        strOut += c;
        continue;
      }
      if (m_nAt >= m_text.size())
        return false;
      const char cEscaped = m_text[m_nAt++];
      switch (cEscaped) {
        case '"':
        case '\\':
        case '/':
          strOut += cEscaped;
          break;
        case 'n':
          strOut += '\n';
          break;
        case 'r':
          strOut += '\r';
          break;
        case 't':
          strOut += '\t';
          break;
        case 'b':
          strOut += '\b';
          break;
        case 'f':
          strOut += '\f';
          break;
        case 'u': {
          // Only what a stored line could need: one byte each, as the logger escapes them.
          unsigned nCode = 0;
          // The end pointer shows whether all four characters were hex digits: 00e9 gives the
          // single byte 0xE9, 00g1 stops at the g and is refused, and 0141 is refused as above
          // 0xFF.
          if (m_nAt + 4 > m_text.size() ||
              std::from_chars(m_text.data() + m_nAt, m_text.data() + m_nAt + 4, nCode, 16).ptr !=
                  m_text.data() + m_nAt + 4 ||
              nCode > 0xFF)
            return false;
          strOut += static_cast<char>(nCode);
          m_nAt += 4;
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  // A whole number or a string, as its text; bNumber says which it was.
  bool ReadValue(std::string& strOut, bool& bNumber) {
    SkipSpace();
    // Anything but a quote is first taken for a number; true or -1 then yields no digits and
    // fails. Of 1.5 only the 1 is read, and the caller stops at the point.
    bNumber = m_nAt < m_text.size() && m_text[m_nAt] != '"';
    if (!bNumber)
      return ReadString(strOut);
    const std::size_t nStart = m_nAt;
    while (m_nAt < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_nAt])))
      ++m_nAt;
    strOut = std::string(m_text.substr(nStart, m_nAt - nStart));
    return !strOut.empty();
  }

 private:
  void SkipSpace() {
    while (m_nAt < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_nAt])))
      ++m_nAt;
  }

  // Only a view: the payload must outlive the reader.
  std::string_view m_text;
  std::size_t m_nAt = 0;
};

struct CJsonValue {
  std::string strText;
  bool bNumber = false;
};

}  // namespace

std::optional<CForwardedLine> ParseForwardedLine(std::string_view payload) {
  CJsonReader reader(payload);
  std::map<std::string, CJsonValue> fields;
  if (!reader.Take('{'))
    return std::nullopt;
  if (!reader.Take('}')) {
    do {
      std::string strName;
      CJsonValue value;
      // A repeated name fails at emplace, and a comma right before the closing brace fails because
      // ReadString finds no quote.
      if (!reader.ReadString(strName) || !reader.Take(':') ||
          !reader.ReadValue(value.strText, value.bNumber) || !fields.emplace(strName, value).second)
        return std::nullopt;
    } while (reader.Take(','));
    if (!reader.Take('}'))
      return std::nullopt;
  }
  if (!reader.AtEnd())
    return std::nullopt;

  const auto file = fields.find("file");
  const auto record = fields.find("record");
  const auto line = fields.find("line");
  const auto time = fields.find("time");
  // The kind of value counts as well as the name: a record number sent in quotes is refused.
  if (file == fields.end() || file->second.bNumber || record == fields.end() ||
      !record->second.bNumber || line == fields.end() || line->second.bNumber ||
      time == fields.end() || time->second.bNumber)
    return std::nullopt;
  CForwardedLine forwarded;
  const std::string& strRecord = record->second.strText;
  if (std::from_chars(strRecord.data(), strRecord.data() + strRecord.size(), forwarded.nRecord)
          .ptr != strRecord.data() + strRecord.size())
    return std::nullopt;
  forwarded.strFile = file->second.strText;
  forwarded.strLine = line->second.strText;
  forwarded.strTime = time->second.strText;
  return forwarded;
}

std::string KeyOf(const CForwardedLine& line) {
  return line.strFile + "#" + std::to_string(line.nRecord);
}
