#pragma once

#include <memory>

// One reading of the local date and time, as the logger stamps and names its files.
struct CLocalTime {
  int nYear = 0;    // e.g. 2024
  int nMonth = 0;   // 1..12
  int nDay = 0;     // 1..31
  int nHour = 0;    // 0..23
  int nMinute = 0;  // 0..59
  int nSecond = 0;  // 0..59 (a leap second may read 60)
};

// Source of the local time. Tests inject their own to cross midnight.
// Now() may be called from any thread.
class CClock {
 public:
  virtual ~CClock() = default;
  virtual CLocalTime Now() const = 0;
};

std::unique_ptr<CClock> CreateSystemClock();

// The offsets from UTC, in seconds east, that the local time zone gives a local date and time:
// one as a rule, two in the hour a change back from summer time repeats (the earlier one,
// summer time's, first), none in the hour a change to summer time skips. Returns how many
// were written to anOffsets.
int LocalUtcOffsets(const CLocalTime& local, long anOffsets[2]);
