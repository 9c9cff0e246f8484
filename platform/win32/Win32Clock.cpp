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
