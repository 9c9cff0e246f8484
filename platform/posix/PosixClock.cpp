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
