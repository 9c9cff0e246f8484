#include <memory>

#include "platform/ServiceNotifier.h"
#include "platform/win32/Win32ServiceStatus.h"

namespace {

// Tells the service manager the logger's states. Its status lines reach the event log
// through the logger's own status stream, and the manager keeps no watchdog.
class CWin32ServiceNotifier final : public CServiceNotifier {
 public:
  void Ready(std::string_view) override {
    if (CServiceStatus* pStatus = CServiceStatus::Current())
      pStatus->Running();
  }
  void Status(std::string_view) override {}
  void Alive() override {}
  void Stopping() override {
    if (CServiceStatus* pStatus = CServiceStatus::Current())
      (void)pStatus->StopPending();  // false when the manager asked for the stop
  }
};

}  // namespace

// The console logger has no manager to tell; the service's has.
std::unique_ptr<CServiceNotifier> CreateServiceNotifier() {
  if (CServiceStatus::Current() == nullptr)
    return std::make_unique<CNoServiceNotifier>();
  return std::make_unique<CWin32ServiceNotifier>();
}
