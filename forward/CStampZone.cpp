/*
 * Turns the local time at the start of a record into ISO 8601 text with its offset from UTC.
 * IsoStamp parses the stamp, asks the zone which offsets that local time can have, picks one and
 * formats the result. The moment it works out is kept and helps to settle the next ambiguous
 * stamp, so the order of calls matters.
 */
#include "forward/CStampZone.h"

#include <cstdio>

namespace {

// Does not check bounds: the caller makes sure that nAt + nCount lies within strText.
bool ReadDigits(std::string_view strText, std::size_t nAt, std::size_t nCount, int& nValue) {
  nValue = 0;
  for (std::size_t n = nAt; n < nAt + nCount; ++n) {
    if (strText[n] < '0' || strText[n] > '9')
      return false;
    nValue = nValue * 10 + (strText[n] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int nYear, int nMonth, int nDay) {
  // Years are counted from March, which puts the leap day at a year's end. 1970-01-01 becomes day
  // 306 of 1969, and the sum is 4 * 146097 + 135080 - 719468 = 0.
  nYear -= nMonth <= 2 ? 1 : 0;
  const std::int64_t nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
  const std::int64_t nYearOfEra = nYear - nEra * 400;
  const std::int64_t nDayOfYear = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
  const std::int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
  return nEra * 146097 + nDayOfEra - 719468;
}

}  // namespace

bool ParseRecordStamp(std::string_view strRecord, CLocalTime& stamp) {
  // "YYYY/MM/DD,hh:mm:ss"
  if (strRecord.size() < 19 || strRecord[4] != '/' || strRecord[7] != '/' || strRecord[10] != ',' ||
      strRecord[13] != ':' || strRecord[16] != ':')
    return false;
  CLocalTime parsed;
  if (!ReadDigits(strRecord, 0, 4, parsed.nYear) || !ReadDigits(strRecord, 5, 2, parsed.nMonth) ||
      !ReadDigits(strRecord, 8, 2, parsed.nDay) || !ReadDigits(strRecord, 11, 2, parsed.nHour) ||
      !ReadDigits(strRecord, 14, 2, parsed.nMinute) ||
      !ReadDigits(strRecord, 17, 2, parsed.nSecond))
    return false;
  if (parsed.nMonth < 1 || parsed.nMonth > 12 || parsed.nDay < 1 || parsed.nDay > 31 ||
      parsed.nHour > 23 || parsed.nMinute > 59 || parsed.nSecond > 60)
    return false;
  // The caller's stamp is written only here, so a failed parse leaves it as it was.
  stamp = parsed;
  return true;
}

int CStampZone::Offsets(const CLocalTime& stamp, long anOffsets[2]) {
  const std::int64_t nMinute =
      ((DaysFromCivil(stamp.nYear, stamp.nMonth, stamp.nDay) * 24 + stamp.nHour) * 60) +
      stamp.nMinute;
  // Seconds are not part of the key. An answer of no offsets is kept like the others.
  if (nMinute != m_nCachedMinute) {
    m_nCachedCount = m_offsets(stamp, m_anCached);
    m_nCachedMinute = nMinute;
  }
  anOffsets[0] = m_anCached[0];
  anOffsets[1] = m_anCached[1];
  return m_nCachedCount;
}

std::optional<std::string> CStampZone::IsoStamp(std::string_view strRecord) {
  CLocalTime stamp;
  if (!ParseRecordStamp(strRecord, stamp))
    return std::nullopt;
  const std::int64_t nLocal = DaysFromCivil(stamp.nYear, stamp.nMonth, stamp.nDay) * 86400 +
                              stamp.nHour * 3600 + stamp.nMinute * 60 + stamp.nSecond;
  long anOffsets[2] = {0, 0};
  const int nOffsets = Offsets(stamp, anOffsets);
  long nOffset = 0;
  if (nOffsets == 0) {
    // A time the zone skips (a clock set by hand): the offset in force just before the change.
    CLocalTime hourBefore = stamp;
    // 02:30 asks about 01:00; in hour 0 it asks about 00:00, which keeps the date unchanged.
    hourBefore.nHour = stamp.nHour > 0 ? stamp.nHour - 1 : 0;
    hourBefore.nMinute = 0;
    long anNear[2] = {0, 0};
    if (m_offsets(hourBefore, anNear) == 0)
      return std::nullopt;
    nOffset = anNear[0];
  } else {
    // With offsets 7200 and 3600, a 02:10 read after 02:59+02:00 would be 00:10 UTC, before 00:59
    // UTC, so 3600 is taken.
    nOffset = anOffsets[0];
    // The repeated hour: the earlier moment, unless it would come before the record read last.
    if (nOffsets == 2 && m_nLastUtc && nLocal - anOffsets[0] < *m_nLastUtc)
      nOffset = anOffsets[1];
  }
  m_nLastUtc = nLocal - nOffset;
  // The sign is written apart from the digits: -1800 has zero whole hours and must still give
  // -00:30.
  const long nAbs = nOffset < 0 ? -nOffset : nOffset;
  char szText[40];
  std::snprintf(szText, sizeof szText, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", stamp.nYear,
                stamp.nMonth, stamp.nDay, stamp.nHour, stamp.nMinute, stamp.nSecond,
                nOffset < 0 ? '-' : '+', nAbs / 3600, nAbs % 3600 / 60);
  return std::string(szText);
}
