/*
 * Installs and removes the logger's Windows services and builds the command line that such a
 * service is started with. RunServiceCommand first has CheckServicePort bring the port into
 * capitals, since the service name is made from that form. For an install, MakeServiceConfig then
 * checks the paths and fills a CServiceConfig, so the manager is asked to install only after the
 * values have passed. Exit code 2 means a value that cannot be used, 1 an operation that did not
 * succeed, 0 success. Removing all services goes the other way, from the installed names back to
 * their ports.
 */
#include "app/cli/ServiceCommands.h"

#include <cstdio>
#include <vector>

#include "app/AppTexts.h"
#include "platform/Limits.h"

namespace {

// Compares ASCII ranges itself: the C library's isalpha follows the locale and is undefined for a
// negative char.
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// A full Windows path: "X:\..." or "\\server\share\...". A service runs in the system
// folder, where a relative path would lead somewhere else.
bool IsFullPath(std::string_view strPath) {
  // The separator after the colon matters: "C:\logs" passes, while "C:logs" is relative to the
  // current folder of drive C and does not.
  if (strPath.size() >= 3 && IsLetter(strPath[0]) && strPath[1] == ':' && IsSeparator(strPath[2]))
    return true;
  return strPath.size() >= 3 && IsSeparator(strPath[0]) && IsSeparator(strPath[1]) &&
         !IsSeparator(strPath[2]);
}

// Characters that no Windows path holds; refused rather than passed to the service.
bool IsPathChar(char c) {
  // Without the cast, a byte above 0x7F would be negative where char is signed, and a path with
  // accented letters would be refused as holding control characters.
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && std::string_view("<>\"|?*").find(c) == std::string_view::npos;
}

// The first check that fails decides the reason, which opens with the option and its value so that
// the user sees which of several paths is meant.
bool CheckFullPath(std::string_view strOption, std::string_view strPath, std::string& strWhy) {
  const std::string strWhat = std::string(strOption) + " " + std::string(strPath);
  if (!IsFullPath(strPath)) {
    strWhy = strWhat + ": give a full path (C:\\...); a service does not start in this folder";
    return false;
  }
  for (const char c : strPath) {
    if (!IsPathChar(c)) {
      strWhy = strWhat + ": a path cannot hold control characters or any of <>\"|?*";
      return false;
    }
  }
  if (strPath.size() > kMaxPath) {
    strWhy = strWhat + ": longer than " + std::to_string(kMaxPath) + " characters";
    return false;
  }
  return true;
}

void Say(const std::string& strText) {
  std::printf("%s\n", strText.c_str());
  (void)std::fflush(stdout);
}

// The uninstaller runs this before it takes the program away: a service left behind would
// start a program that is gone at the next boot. Each one that stays is named, with the
// command that removes it.
int UninstallAllServices(CServiceManager& manager) {
  std::vector<std::string> names;
  std::string strWhy;
  switch (manager.ListInstalled(names, strWhy)) {
    case EServiceResult::kDone:
      break;
    case EServiceResult::kNeedsAdmin:
      PrintFailure(
          "removing the services needs an administrator: run it from an elevated command "
          "prompt (Run as administrator)");
      return 1;
    default:
      PrintFailure("cannot tell which services are installed: " + strWhy);
      return 1;
  }
  if (names.empty()) {
    Say("no " + std::string(kAppTitle) + " service is installed");
    return 0;
  }
  int nExit = 0;
  for (const std::string& strName : names) {
    const std::string strQuotedName = "\"" + strName + "\"";
    const EServiceResult eResult = manager.Uninstall(strName, strWhy);
    // Missing: removed by someone else meanwhile, which is as good.
    if (eResult == EServiceResult::kDone || eResult == EServiceResult::kMissing) {
      Say("service " + strQuotedName + " removed");
      continue;
    }
    // One failure fixes the exit code at 1, but the loop goes on, so a service that cannot be
    // removed does not keep the others installed.
    nExit = 1;
    // Undoes ServiceName: "TallyScribe COM3" gives "COM3". This relies on ListInstalled returning
    // names that start with the prefix; substr throws on a name shorter than it.
    const std::string strPort = strName.substr(kServiceNamePrefix.size());
    PrintFailure(
        "service " + strQuotedName + " is still installed (" +
        (eResult == EServiceResult::kNeedsAdmin ? "removing it needs an administrator" : strWhy) +
        "); remove it with: tallyscribe --uninstall-service " + strPort);
  }
  return nExit;
}

}  // namespace

bool CheckServicePort(std::string_view strPort, std::string& strCanonical, std::string& strWhy) {
  strCanonical.clear();
  // The emptiness test has to come first, because reading strPort[0] of an empty view is
  // undefined.
  bool bValid = !strPort.empty() && IsLetter(strPort[0]);
  for (const char c : strPort)
    bValid = bValid && (IsLetter(c) || IsDigit(c));
  if (!bValid) {
    strWhy = "\"" + std::string(strPort) + "\" is not a port name such as COM3";
    return false;
  }
  if (!CheckPortNameLength(strPort, strWhy))
    return false;
  // Capitals make "com3" and "COM3" the same service, so an uninstall finds what an install
  // registered in either spelling.
  for (const char c : strPort)
    strCanonical += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return true;
}

// Expects the port as CheckServicePort returns it; it neither checks nor capitalises.
std::string ServiceName(std::string_view strPort) {
  return std::string(kServiceNamePrefix) + std::string(strPort);
}

// Backslashes are held back as a count until the next character, or the end, shows whether they
// must be doubled.
std::string QuoteArgument(std::string_view strArg) {
  std::string strQuoted = "\"";
  std::size_t nBackslashes = 0;
  for (const char c : strArg) {
    if (c == '\\') {
      ++nBackslashes;
      continue;
    }
    // Backslashes are plain unless a quote follows them: then each stands doubled.
    strQuoted.append(c == '"' ? nBackslashes * 2 + 1 : nBackslashes, '\\');
    nBackslashes = 0;
    strQuoted += c;
  }
  // For "C:\Logs\" the last backslash is written twice. Written once, it would escape the closing
  // quote and the options after it would run into this argument.
  strQuoted.append(nBackslashes * 2, '\\');  // the closing quote follows them
  strQuoted += '"';
  return strQuoted;
}

// config is written only after the port and both paths have passed, so a false return leaves it as
// it was.
bool MakeServiceConfig(const CRunOptions& options, std::string_view strProgram,
                       CServiceConfig& config, std::string& strWhy) {
  std::string strPort;
  if (!CheckServicePort(options.strInstallService.value_or(""), strPort, strWhy))
    return false;
  if (options.strFolder && !CheckFullPath("--folder", *options.strFolder, strWhy))
    return false;
  if (options.strMetrics && !CheckFullPath("--metrics", *options.strMetrics, strWhy))
    return false;
  config.strPort = strPort;
  config.strName = ServiceName(strPort);
  config.strDisplayName = std::string(kAppTitle) + " data logger on " + strPort;
  config.strDescription = "Logs the measuring device on " + strPort +
                          " into a file per day; its status lines are in the Application "
                          "event log under the source TallyScribe.";
  std::string& strLine = config.strCommandLine;
  // The port goes in without quotes, which works because CheckServicePort lets only letters and
  // digits through.
  strLine = QuoteArgument(strProgram) + " --service " + strPort;
  if (options.strFolder)
    strLine += " --folder " + QuoteArgument(*options.strFolder);
  // Tests whether the choice was given at all, then its value: given as zero it writes --no-cc,
  // not given it writes neither switch.
  if (options.bCompatOldVer)
    strLine += *options.bCompatOldVer != 0 ? " --cc" : " --no-cc";
  if (options.strMetrics)
    strLine += " --metrics " + QuoteArgument(*options.strMetrics);
  return true;
}

// Expects one of the three options to be set: without the first two, strUninstallService is
// dereferenced with no check of its own.
int RunServiceCommand(const CRunOptions& options, CServiceManager& manager) {
  if (options.bUninstallAllServices)
    return UninstallAllServices(manager);
  const bool bInstall = options.strInstallService.has_value();
  std::string strWhy;
  std::string strPort;
  if (!CheckServicePort(bInstall ? *options.strInstallService : *options.strUninstallService,
                        strPort, strWhy)) {
    PrintFailure(strWhy);
    return 2;
  }
  const std::string strName = ServiceName(strPort);
  const std::string strQuotedName = "\"" + strName + "\"";
  EServiceResult eResult = EServiceResult::kFailed;
  if (bInstall) {
    CServiceConfig config;
    std::string strProgram;
    if (!manager.GetProgramPath(strProgram)) {
      PrintFailure("cannot find the program's own path");
      return 1;
    }
    if (!MakeServiceConfig(options, strProgram, config, strWhy)) {
      PrintFailure(strWhy);
      return 2;
    }
    eResult = manager.Install(config, strWhy);
  } else {
    eResult = manager.Uninstall(strName, strWhy);
  }
  const char* pszDoing = bInstall ? "installing" : "removing";
  switch (eResult) {
    case EServiceResult::kDone:
      if (bInstall) {
        // An install can succeed and still leave a reason in strWhy; that is shown as a warning
        // and the exit code stays 0.
        if (!strWhy.empty())
          PrintFailure("warning: " + strWhy);
        Say("service " + strQuotedName +
            " installed; it starts with Windows. Start it now with: net start " + strQuotedName);
      } else {
        Say("service " + strQuotedName + " removed");
      }
      return 0;
    case EServiceResult::kNeedsAdmin:
      PrintFailure(std::string(pszDoing) + " a service needs an administrator: run it from an " +
                   "elevated command prompt (Run as administrator)");
      return 1;
    case EServiceResult::kExists:
      PrintFailure("service " + strQuotedName + " is installed already; remove it first with " +
                   "--uninstall-service " + strPort);
      return 1;
    // Here a missing service is a failure, since the user named it; UninstallAllServices counts
    // the same result as removed.
    case EServiceResult::kMissing:
      PrintFailure("no service " + strQuotedName + " is installed");
      return 1;
    // Leaves the switch for the message below, which adds the manager's own reason from strWhy.
    case EServiceResult::kFailed:
      break;
  }
  PrintFailure(std::string(pszDoing) + " service " + strQuotedName + " failed: " + strWhy);
  return 1;
}
