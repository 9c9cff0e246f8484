#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "logstore/SerialFrame.h"
#include "platform/Clock.h"

inline constexpr std::size_t kRecordSize = 34;    // one record of the daily file
inline constexpr std::size_t kLineTextSize = 32;  // the record without its CR LF

// One record of the daily file: "YYYY/MM/DD,hh:mm:ss," then the frame's bytes 0..7 as the
// fields 1, 2, 2, 1 and 2 characters wide, then CR LF. Frame bytes are copied as they are
// (NUL, commas, CR and LF included) except that bytes 3 and 4 from ':' to '?' are raised by 7
// to 'A'..'F'; frame byte 8 is ignored. There is no quoting and no escaping.
struct LogLine {
  std::array<char, kRecordSize> acRecord{};

  // The record of one frame, stamped with one reading of the clock.
  static LogLine FromFrame(const SerialFrame& frame, const CLocalTime& time);

  // True when bytes 32 and 33 are CR LF: only such a piece read back from a file is a line.
  bool HasLineEnd() const;

  // True when the piece has a record's fixed bytes: the line end and the separators of date,
  // time and fields. What a search for whole records among odd bytes goes by.
  bool HasRecordLayout() const;

  // The in-memory form: bytes 0..31, ending before the first NUL.
  std::string Text() const;
};

// The daily file name of a date: "YYYYMMDD.CSV", or "CCYYYYMMDD.CSV" with the old-version
// naming.
std::string MakeDayFileName(const CLocalTime& date, bool bCompatOldVer);
