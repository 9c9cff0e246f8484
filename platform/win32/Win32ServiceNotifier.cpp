#include <memory>

#include "platform/ServiceNotifier.h"

namespace {

// The console logger is not a Windows service: there is no manager to tell.
class CNoServiceNotifier final : public CServiceNotifier {
 public:
  void Ready(std::string_view) override {}
  void Status(std::string_view) override {}
  void Alive() override {}
  void Stopping() override {}
};

}  // namespace

std::unique_ptr<CServiceNotifier> CreateServiceNotifier() {
  return std::make_unique<CNoServiceNotifier>();
}
