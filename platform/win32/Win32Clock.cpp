/*
 * Gives the local wall-clock time and the offset from UTC that applies at a given local time. The
 * offset comes from converting the local time to UTC and subtracting the two. LocalUtcOffsets()
 * returns how many offsets it wrote: 0 when a conversion fails, with the array left untouched,
 * otherwise 1 with the second element unset.
 */
#include <windows.h>

#include "platform/Clock.h"

namespace {

class CSystemClock final : public CClock {
 public:
  CLocalTime Now() const override {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    CLocalTime time;
    time.nYear = now.wYear;
    time.nMonth = now.wMonth;
    time.nDay = now.wDay;
    time.nHour = now.wHour;
    time.nMinute = now.wMinute;
    time.nSecond = now.wSecond;
    return time;
  }
};

}  // namespace

std::unique_ptr<CClock> CreateSystemClock() {
  return std::make_unique<CSystemClock>();
}

int LocalUtcOffsets(const CLocalTime& local, long anOffsets[2]) {
  // One answer, from the zone's rules for that date; the repeated hour is not told apart.
  SYSTEMTIME localTime{};
  localTime.wYear = static_cast<WORD>(local.nYear);
  localTime.wMonth = static_cast<WORD>(local.nMonth);
  localTime.wDay = static_cast<WORD>(local.nDay);
  localTime.wHour = static_cast<WORD>(local.nHour);
  localTime.wMinute = static_cast<WORD>(local.nMinute);
  localTime.wSecond = static_cast<WORD>(local.nSecond);
  SYSTEMTIME utcTime{};
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utcTime))
    return 0;
  FILETIME localFile{};
  FILETIME utcFile{};
  if (!::SystemTimeToFileTime(&localTime, &localFile) ||
      !::SystemTimeToFileTime(&utcTime, &utcFile))
    return 0;
  const auto toTicks = [](const FILETIME& time) {
    // Widened before the shift, since a 32-bit value cannot be shifted by 32.
    return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100 ns steps, 10000000 to the second: local 12:00 against 11:00 UTC differs by
  // 36000000000 and gives 3600, positive east of Greenwich.
  anOffsets[0] = static_cast<long>((toTicks(localFile) - toTicks(utcFile)) / 10000000LL);
  return 1;
}
