/*
 * Stands in for the broker link where no MQTT library is available: both functions refuse and hand
 * back the same reason.
 */
#include "forward/CBrokerLink.h"

namespace {

constexpr const char* kUnavailable =
    "forwarding to an MQTT broker (--mqtt, MQTT=) is not available in the Windows build: there "
    "is no packaged MQTT library for it";

}  // namespace

std::unique_ptr<CBrokerLink> ConnectBroker(const CBrokerSettings&, std::string& strWhy) {
  strWhy = kUnavailable;
  return nullptr;
}

bool CanForward(std::string& strWhy) {
  strWhy = kUnavailable;
  return false;
}
