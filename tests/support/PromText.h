/*
 * Parses a metrics text line by line into typed families and samples, then lets a test look up
 * single values. ParsePromText stops at the first bad line and names it in strWhy; TYPE lines fill
 * the types map, against which later samples are checked. CPromText::Value then searches the
 * collected samples by name and labels.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A strict reader of Prometheus' text format, for tests: a text that is cut short or
// malformed anywhere is refused as a whole, so a reader can tell a partial file.
struct CPromSample {
  std::string strName;
  std::map<std::string, std::string> labels;  // values unescaped
  double dValue = 0;
};

struct CPromText {
  std::vector<CPromSample> samples;
  std::map<std::string, std::string> types;  // family -> counter, gauge, histogram...

  // The value of the one sample with this name whose labels include these; nothing when
  // there is none or more than one.
  std::optional<double> Value(const std::string& strName,
                              const std::map<std::string, std::string>& labels = {}) const {
    // Stays empty until a first match, so a second match can be told apart and refused.
    std::optional<double> value;
    for (const CPromSample& sample : samples) {
      if (sample.strName != strName)
        continue;
      // The given labels need only be a subset: asking for a="1" also matches a sample with a="1"
      // and b="2".
      bool bMatch = true;
      for (const auto& [strKey, strValue] : labels) {
        const auto it = sample.labels.find(strKey);
        bMatch = bMatch && it != sample.labels.end() && it->second == strValue;
      }
      if (!bMatch)
        continue;
      if (value)
        return std::nullopt;
      value = sample.dValue;
    }
    return value;
  }
};

// false, with strWhy, unless every line is whole and well formed, the text ends with a line
// feed, and every sample's family has a TYPE line before it.
inline bool ParsePromText(std::string_view text, CPromText& out, std::string& strWhy) {
  // Clears earlier results. After a failure, out holds what was read before the bad line.
  out = CPromText();
  // Without the final line feed, "x 12" cut from "x 123" would pass as a whole sample. The check
  // also guarantees that the find below succeeds for every line.
  if (text.empty() || text.back() != '\n') {
    strWhy = "the text does not end with a line feed";
    return false;
  }
  const auto isNameChar = [](char c, bool bFirst) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           (!bFirst && c >= '0' && c <= '9');
  };
  // Leaves nAt on the first character that cannot belong to the name; an empty result means that
  // no name starts there.
  const auto readName = [&](std::string_view line, std::size_t& nAt) {
    const std::size_t nStart = nAt;
    while (nAt < line.size() && isNameChar(line[nAt], nAt == nStart))
      ++nAt;
    return std::string(line.substr(nStart, nAt - nStart));
  };
  // A histogram's samples carry suffixes its TYPE line lacks: h_bucket belongs to h if h is typed
  // as a histogram. Otherwise the full name is the family, so a counter called jobs_count needs
  // its own TYPE line.
  const auto familyOf = [&](const std::string& strName) {
    for (const char* pszSuffix : {"_bucket", "_sum", "_count"}) {
      const std::string strSuffix = pszSuffix;
      if (strName.size() > strSuffix.size() &&
          strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0) {
        const std::string strBase = strName.substr(0, strName.size() - strSuffix.size());
        const auto it = out.types.find(strBase);
        if (it != out.types.end() && it->second == "histogram")
          return strBase;
      }
    }
    return strName;
  };
  std::size_t nLineStart = 0;
  int nLine = 0;
  while (nLineStart < text.size()) {
    const std::size_t nEnd = text.find('\n', nLineStart);
    const std::string_view line = text.substr(nLineStart, nEnd - nLineStart);
    nLineStart = nEnd + 1;
    ++nLine;
    // Returns false so that a caller can report the problem and leave in one statement.
    const auto fail = [&](const std::string& strProblem) {
      strWhy = "line " + std::to_string(nLine) + " (" + std::string(line) + "): " + strProblem;
      return false;
    };
    if (line.rfind("# TYPE ", 0) == 0 || line.rfind("# HELP ", 0) == 0) {
      // Both prefixes are 7 characters long, so the name starts at the same place.
      std::size_t nAt = 7;
      const std::string strName = readName(line, nAt);
      if (strName.empty() || nAt >= line.size() || line[nAt] != ' ')
        return fail("no metric name");
      // The third character tells TYPE from HELP; a HELP line's text is not examined.
      if (line[2] == 'T') {
        // The whole rest of the line is the type, so even a trailing space makes it unknown.
        const std::string strType(line.substr(nAt + 1));
        static const std::set<std::string> kTypes = {"counter", "gauge", "histogram", "summary",
                                                     "untyped"};
        if (kTypes.count(strType) == 0 || out.types.count(strName) != 0)
          return fail("bad or repeated TYPE");
        out.types[strName] = strType;
      }
      continue;
    }
    if (line.empty() || line[0] == '#')
      return fail("an empty or unknown comment line");
    CPromSample sample;
    std::size_t nAt = 0;
    sample.strName = readName(line, nAt);
    if (sample.strName.empty())
      return fail("no metric name");
    if (nAt < line.size() && line[nAt] == '{') {
      ++nAt;
      while (nAt < line.size() && line[nAt] != '}') {
        const std::string strKey = readName(line, nAt);
        // The key must be followed directly by =", with no spaces between.
        if (strKey.empty() || line.substr(nAt, 2) != "=\"")
          return fail("bad label");
        nAt += 2;
        std::string strValue;
        while (nAt < line.size() && line[nAt] != '"') {
          // Escapes are handled before the closing quote is looked for, so \" adds a quote to the
          // value and does not end it.
          if (line[nAt] == '\\') {
            if (nAt + 1 >= line.size())
              return fail("cut escape");
            const char c = line[nAt + 1];
            if (c == 'n')
              strValue += '\n';
            else if (c == '\\' || c == '"')
              strValue += c;
            else
              return fail("unknown escape");
            nAt += 2;
          } else {
            strValue += line[nAt++];
          }
        }
        if (nAt >= line.size())
          return fail("unclosed label value");
        ++nAt;
        // emplace does not overwrite, so a label given twice is noticed.
        if (!sample.labels.emplace(strKey, strValue).second)
          return fail("repeated label");
        if (nAt < line.size() && line[nAt] == ',')
          ++nAt;
      }
      if (nAt >= line.size())
        return fail("unclosed labels");
      ++nAt;
    }
    if (nAt >= line.size() || line[nAt] != ' ')
      return fail("no value");
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string strValue(line.substr(nAt + 1));
    char* pEnd = nullptr;
    sample.dValue = std::strtod(strValue.c_str(), &pEnd);
    // A space may end the number, as before a timestamp; what follows it is not checked.
    if (strValue.empty() || (*pEnd != '\0' && *pEnd != ' '))
      return fail("bad value");
    // Only types read so far are known here, so a TYPE line further down does not help.
    if (out.types.count(familyOf(sample.strName)) == 0)
      return fail("no TYPE before the sample");
    out.samples.push_back(std::move(sample));
  }
  return true;
}
