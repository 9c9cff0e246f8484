#pragma once

#include <memory>
#include <string_view>

// Tells a service manager how the logger is doing: ready, alive (its watchdog), stopping.
// Where the logger was not started by one, or the platform has none, every call does nothing.
// Any thread; the calls never wait.
class CServiceNotifier {
 public:
  virtual ~CServiceNotifier() = default;
  // The logger has started; strStatus is what the manager shows for it.
  virtual void Ready(std::string_view strStatus) = 0;
  // A line for the manager's status display.
  virtual void Status(std::string_view strStatus) = 0;
  // The worker is alive. Cheap to call often: it is passed on at most twice per watchdog
  // interval.
  virtual void Alive() = 0;
  virtual void Stopping() = 0;
};

// Where there is no service manager to tell.
class CNoServiceNotifier final : public CServiceNotifier {
 public:
  void Ready(std::string_view) override {}
  void Status(std::string_view) override {}
  void Alive() override {}
  void Stopping() override {}
};

std::unique_ptr<CServiceNotifier> CreateServiceNotifier();
