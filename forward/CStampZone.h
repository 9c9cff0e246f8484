#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"

// A record's stamp ("YYYY/MM/DD,hh:mm:ss", local time) as ISO 8601 with the offset from UTC
// that was in force when it was made: "2026-10-25T02:30:00+02:00".
//
// The stamp alone cannot tell the hour that a change back from summer time repeats. Records
// are read in the order they were stored, so the later of the two offsets is taken once the
// earlier one would put a record before the one read last. Reset when a reading begins
// elsewhere than after the last record.
class CStampZone {
 public:
  // The offsets a local time can have; the system's time zone by default.
  using FOffsets = int (*)(const CLocalTime& local, long anOffsets[2]);
  explicit CStampZone(FOffsets offsets = &LocalUtcOffsets) : m_offsets(offsets) {}

  // None when the record does not begin with a valid stamp (a line another program wrote).
  std::optional<std::string> IsoStamp(std::string_view strRecord);
  void Reset() { m_nLastUtc.reset(); }

 private:
  // The zone's answer for a minute, asked once per minute: asking costs a look at the zone's
  // file each time.
  int Offsets(const CLocalTime& stamp, long anOffsets[2]);

  FOffsets m_offsets;
  std::optional<std::int64_t> m_nLastUtc;  // the moment of the record read last
  std::int64_t m_nCachedMinute = -1;       // the minute the cached answer is for
  int m_nCachedCount = 0;
  long m_anCached[2] = {0, 0};
};

// The stamp at the beginning of a record; false when there is none.
[[nodiscard]] bool ParseRecordStamp(std::string_view strRecord, CLocalTime& stamp);
