#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One message the logger published for a stored line:
// {"file":"20261218.CSV","record":17,"line":"2026/12/18,...","time":"2026-12-18T03:10:08+01:00"}
// (file, record) is the key that names the line; record counts from 1 within its day file.
struct CForwardedLine {
  std::string strFile;
  std::uint64_t nRecord = 0;
  std::string strLine;
  std::string strTime;
};

// Reads one payload: a flat JSON object whose values are strings or whole numbers. Nothing
// when it is not such an object or lacks one of the four fields.
std::optional<CForwardedLine> ParseForwardedLine(std::string_view payload);

// "20261218.CSV#17": the key as one string, for sets and messages.
std::string KeyOf(const CForwardedLine& line);
