#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "forward/CStampZone.h"

namespace {

// A zone like central Europe's on 2026-10-25: summer time (+2) ends at 03:00, so 02:00 to
// 02:59:59 comes twice, the second time at +1.
int FallBackOffsets(const CLocalTime& local, long anOffsets[2]) {
  const bool bDayOfChange = local.nYear == 2026 && local.nMonth == 10 && local.nDay == 25;
  if (bDayOfChange && local.nHour == 2) {
    anOffsets[0] = 7200;
    anOffsets[1] = 3600;
    return 2;
  }
  anOffsets[0] = bDayOfChange && local.nHour >= 3 ? 3600 : 7200;
  return 1;
}

std::string Record(const char* pszStamp) {
  return std::string(pszStamp) + ",1,23,45,6,78";
}

TEST(StampZoneTest, TellsTheRepeatedHourApartByTheOrderOfTheRecords) {
  CStampZone zone(&FallBackOffsets);
  const std::pair<const char*, const char*> records[] = {
      {"2026/10/25,01:59:59", "2026-10-25T01:59:59+02:00"},
      {"2026/10/25,02:00:00", "2026-10-25T02:00:00+02:00"},
      {"2026/10/25,02:59:59", "2026-10-25T02:59:59+02:00"},
      {"2026/10/25,02:00:00", "2026-10-25T02:00:00+01:00"},  // the hour again
      {"2026/10/25,02:30:00", "2026-10-25T02:30:00+01:00"},
      {"2026/10/25,03:00:00", "2026-10-25T03:00:00+01:00"},
  };
  for (const auto& [pszStamp, pszIso] : records)
    EXPECT_EQ(zone.IsoStamp(Record(pszStamp)).value_or("none"), pszIso) << pszStamp;
  // Read from the middle of the second pass after a reset, the earlier moment is taken: the
  // records alone cannot tell.
  zone.Reset();
  EXPECT_EQ(zone.IsoStamp(Record("2026/10/25,02:30:00")).value_or("none"),
            "2026-10-25T02:30:00+02:00");
}

TEST(StampZoneTest, ClaimsNoTimeForARecordWithoutAStamp) {
  CStampZone zone(&FallBackOffsets);
  for (const char* pszRecord : {"", "2026/13/25,01:00:00,1,23,45,6,78",
                                "2026-10-25,01:00:00,1,23,45,6,78", "written by hand"})
    EXPECT_FALSE(zone.IsoStamp(pszRecord).has_value()) << pszRecord;
}

TEST(StampZoneTest, TheSystemZoneGivesTwoOffsetsInTheRepeatedHourAndNoneInTheSkippedOne) {
  // A rule, not a zone file: the same on every machine.
  const char* pszOld = getenv("TZ");
  const std::string strOld = pszOld != nullptr ? pszOld : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  long anOffsets[2] = {0, 0};
  EXPECT_EQ(LocalUtcOffsets(CLocalTime{2026, 10, 25, 2, 30, 0}, anOffsets), 2);
  EXPECT_EQ(anOffsets[0], 7200);
  EXPECT_EQ(anOffsets[1], 3600);
  EXPECT_EQ(LocalUtcOffsets(CLocalTime{2026, 3, 29, 2, 30, 0}, anOffsets), 0);
  EXPECT_EQ(LocalUtcOffsets(CLocalTime{2026, 7, 1, 12, 0, 0}, anOffsets), 1);
  EXPECT_EQ(anOffsets[0], 7200);
  EXPECT_EQ(LocalUtcOffsets(CLocalTime{2026, 12, 18, 3, 10, 8}, anOffsets), 1);
  EXPECT_EQ(anOffsets[0], 3600);
  if (pszOld != nullptr)
    setenv("TZ", strOld.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
