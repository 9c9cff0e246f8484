#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The system's service manager, for installing and removing the logger as a service. One
// thread; each call opens and closes what it needs.

// Every service of this program is named so, with its port after it ("TallyScribe COM3").
inline constexpr std::string_view kServiceNamePrefix = "TallyScribe ";

// One service as it is registered: its name, what the manager shows, and the command line
// the manager starts it with (program path first, every argument quoted as needed).
struct CServiceConfig {
  std::string strPort;  // its data folder is "<machine data folder>\TallyScribe\<port>\"
  std::string strName;
  std::string strDisplayName;
  std::string strDescription;
  std::string strCommandLine;
};

enum class EServiceResult {
  kDone,
  kNeedsAdmin,  // the caller may not change services: not an administrator, or not elevated
  kExists,      // Install: a service of that name is registered already
  kMissing,     // Uninstall: no service of that name
  kFailed,      // anything else, with strWhy
};

class CServiceManager {
 public:
  virtual ~CServiceManager() = default;
  // Registers the service to start with the system, restarted by the manager after a failure
  // (a non-zero exit included), and the event source its status lines are logged under.
  // Nothing is left registered when it fails. kDone with strWhy set: installed, but the system
  // refused a setting it does not know (strWhy says which).
  virtual EServiceResult Install(const CServiceConfig& config, std::string& strWhy) = 0;
  // Stops the service if it runs, waits for it to end, and removes it; the event source goes
  // with the last service of this program.
  virtual EServiceResult Uninstall(const std::string& strName, std::string& strWhy) = 0;
  // The names of this program's services (kServiceNamePrefix + port), whatever their state.
  virtual EServiceResult ListInstalled(std::vector<std::string>& names, std::string& strWhy) = 0;
  // The full path of the running program, for the command line of a service.
  [[nodiscard]] virtual bool GetProgramPath(std::string& strPath) = 0;
};

// The system's manager. Windows only: on Linux systemd starts the logger through its unit.
std::unique_ptr<CServiceManager> CreateServiceManager();
