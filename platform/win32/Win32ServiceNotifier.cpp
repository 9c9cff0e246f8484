#include <memory>

#include "platform/ServiceNotifier.h"

// The console logger is not a Windows service: there is no manager to tell.
std::unique_ptr<CServiceNotifier> CreateServiceNotifier() {
  return std::make_unique<CNoServiceNotifier>();
}
