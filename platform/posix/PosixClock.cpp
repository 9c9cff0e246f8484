#include <ctime>

#include "platform/Clock.h"

namespace {

class CSystemClock final : public CClock {
 public:
  CLocalTime Now() const override {
    const std::time_t now = std::time(nullptr);
    std::tm tmLocal{};
    // Without a usable time zone, UTC still gives a well-formed stamp.
    if (localtime_r(&now, &tmLocal) == nullptr && gmtime_r(&now, &tmLocal) == nullptr) {
      return CLocalTime{};
    }
    CLocalTime time;
    time.nYear = tmLocal.tm_year + 1900;
    time.nMonth = tmLocal.tm_mon + 1;
    time.nDay = tmLocal.tm_mday;
    time.nHour = tmLocal.tm_hour;
    time.nMinute = tmLocal.tm_min;
    time.nSecond = tmLocal.tm_sec;
    return time;
  }
};

}  // namespace

std::unique_ptr<CClock> CreateSystemClock() {
  return std::make_unique<CSystemClock>();
}

int LocalUtcOffsets(const CLocalTime& local, long anOffsets[2]) {
  int nFound = 0;
  // Summer time first: in a repeated hour it is the earlier of the two moments.
  for (const int nIsDst : {1, 0}) {
    std::tm tmLocal{};
    tmLocal.tm_year = local.nYear - 1900;
    tmLocal.tm_mon = local.nMonth - 1;
    tmLocal.tm_mday = local.nDay;
    tmLocal.tm_hour = local.nHour;
    tmLocal.tm_min = local.nMinute;
    tmLocal.tm_sec = local.nSecond;
    tmLocal.tm_isdst = nIsDst;
    const std::time_t moment = std::mktime(&tmLocal);
    if (moment == static_cast<std::time_t>(-1))
      continue;
    // mktime moves a time that does not exist with this flag; only one it kept is an answer.
    std::tm tmBack{};
    if (localtime_r(&moment, &tmBack) == nullptr)
      continue;
    const bool bKept = tmBack.tm_isdst == nIsDst && tmBack.tm_hour == local.nHour &&
                       tmBack.tm_min == local.nMinute && tmBack.tm_mday == local.nDay;
    if (!bKept)
      continue;
    if (nFound == 1 && anOffsets[0] == tmBack.tm_gmtoff)
      continue;
    anOffsets[nFound++] = tmBack.tm_gmtoff;
  }
  return nFound;
}
