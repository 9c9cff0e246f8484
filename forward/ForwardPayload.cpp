/*
 * Builds the JSON message for one stored line by appending to a single string, with each text
 * value passed through one escaping function.
 */
#include "forward/ForwardPayload.h"

#include <cstdio>

namespace {

void AppendJsonString(std::string& strOut, std::string_view strText) {
  strOut += '"';
  for (const char c : strText) {
    const auto byValue = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      strOut += '\\';
      strOut += c;
    } else if (byValue < 0x20 || byValue >= 0x7F) {
      // An escape takes six characters and the closing NUL.
      char szEscape[8];
      std::snprintf(szEscape, sizeof szEscape, "\\u%04x", byValue);
      strOut += szEscape;
    } else {
      strOut += c;
    }
  }
  strOut += '"';
}

}  // namespace

std::string MakeForwardPayload(std::string_view strFile, std::uint64_t nRecord,
                               std::string_view strLine,
                               const std::optional<std::string>& strTime) {
  std::string strOut;
  strOut.reserve(128);
  strOut += "{\"file\":";
  AppendJsonString(strOut, strFile);
  strOut += ",\"record\":";
  strOut += std::to_string(nRecord);
  strOut += ",\"line\":";
  AppendJsonString(strOut, strLine);
  // Without a time the key is left out altogether, not sent as null or empty.
  if (strTime) {
    strOut += ",\"time\":";
    AppendJsonString(strOut, *strTime);
  }
  strOut += '}';
  return strOut;
}
