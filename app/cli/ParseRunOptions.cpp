/*
 * Reads the command line in two stages. The loop sorts each argument into an option or a file and
 * records it, refusing unknown options, missing values and a second window file. The checks after
 * it refuse combinations, which can be judged only once the whole line is read, since options may
 * come in any order. A --service run is then turned into a headless run on its port. The first
 * error ends the parse and leaves options partly filled, so a caller may use them only on true.
 */
#include "app/cli/ParseRunOptions.h"

#include <string_view>
#include <utility>

bool ParseRunOptions(int argc, const char* const* argv, CRunOptions& options,
                     std::string& strError) {
  options = CRunOptions();
  bool bOptionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view strArg = argv[i];
    // Moves i on to the value, so the loop goes on after it. The value is taken as it stands, even
    // with a leading dash: --port --headless sets the port to "--headless".
    const auto takeValue = [&](std::optional<std::string>& value) {
      if (i + 1 >= argc) {
        strError = "option " + std::string(strArg) + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };

    // The empty test has to come before strArg[0], which an empty view does not have. A lone "-"
    // counts as a file, and after "--" every argument does.
    if (bOptionsEnded || strArg.empty() || strArg[0] != '-' || strArg == "-") {
      if (options.bVerify) {
        options.verifyFiles.emplace_back(strArg);
        continue;
      }
      if (!options.strFile.empty()) {
        strError = "only one file can be given";
        return false;
      }
      options.strFile = strArg;
    } else if (strArg == "--") {
      bOptionsEnded = true;
    } else if (strArg == "--headless") {
      options.bHeadless = true;
    } else if (strArg == "--simulate") {
      options.bSimulate = true;
    } else if (strArg == "--list-ports") {
      options.bListPorts = true;
    } else if (strArg == "--version") {
      options.bVersion = true;
    } else if (strArg == "--help" || strArg == "-h") {
      options.bHelp = true;
    } else if (strArg == "--verify") {
      options.bVerify = true;
      // A file named before --verify was stored as the window's file. It moves to the list, so
      // a.csv --verify b.csv checks both in that order, and strFile is empty again for the checks
      // below.
      if (!options.strFile.empty())
        options.verifyFiles.push_back(std::exchange(options.strFile, std::string()));
    } else if (strArg == "--public-key") {
      // The key is optional, so the next argument is looked at before it is taken. With --verify
      // --public-key day.csv the name becomes the key, and the parse ends with "--verify needs at
      // least one day file".
      options.bPublicKey = true;
      // A value that is not an option is the key to check with.
      if (i + 1 < argc && argv[i + 1][0] != '-' && !takeValue(options.strPublicKey))
        return false;
    } else if (strArg == "--cc") {
      options.bCompatOldVer = 1;
    } else if (strArg == "--no-cc") {
      options.bCompatOldVer = 0;
    } else if (strArg == "--port") {
      if (!takeValue(options.strPort))
        return false;
    } else if (strArg == "--folder") {
      if (!takeValue(options.strFolder))
        return false;
    } else if (strArg == "--install-service") {
      if (!takeValue(options.strInstallService))
        return false;
    } else if (strArg == "--uninstall-service") {
      if (!takeValue(options.strUninstallService))
        return false;
    } else if (strArg == "--uninstall-all-services") {
      options.bUninstallAllServices = true;
    } else if (strArg == "--service") {
      if (!takeValue(options.strServicePort))
        return false;
    } else if (strArg == "--metrics" || strArg == "--mqtt" || strArg == "--mqtt-topic" ||
               strArg == "--mqtt-ca" || strArg == "--mqtt-credentials") {
      // The outer condition admits just these five names, so the last arm needs no test of its
      // own.
      std::optional<std::string>& value = strArg == "--metrics"      ? options.strMetrics
                                          : strArg == "--mqtt"       ? options.strMqtt
                                          : strArg == "--mqtt-topic" ? options.strMqttTopic
                                          : strArg == "--mqtt-ca"    ? options.strMqttCa
                                                                     : options.strMqttCredentials;
      if (!takeValue(value))
        return false;
      if (value->empty()) {
        strError = "option " + std::string(strArg) + " needs a value";
        return false;
      }
    } else {
      strError = "unknown option " + std::string(strArg);
      return false;
    }
  }
  // A service is the logger of one port, with its folder, naming and metrics file.
  const bool bForwarding =
      options.strMqtt || options.strMqttTopic || options.strMqttCa || options.strMqttCredentials;
  // Has to be worked out before --service sets bHeadless and strPort below, or every --service run
  // would be refused as mixed with them.
  const bool bOtherThanService = options.bHeadless || options.bSimulate || options.bListPorts ||
                                 options.strPort || !options.strFile.empty() || options.bVerify ||
                                 options.bPublicKey || bForwarding;
  const int nServiceModes =
      (options.strInstallService ? 1 : 0) + (options.strUninstallService ? 1 : 0) +
      (options.strServicePort ? 1 : 0) + (options.bUninstallAllServices ? 1 : 0);
  if (nServiceModes > 1 || (nServiceModes == 1 && bOtherThanService)) {
    strError =
        "--install-service, --uninstall-service and --service take only --folder, --cc, "
        "--no-cc and --metrics";
    return false;
  }
  // The check above lets these options through because installing and running a service accept
  // them.
  if (options.strUninstallService &&
      (options.strFolder || options.bCompatOldVer || options.strMetrics)) {
    strError = "--uninstall-service takes only the port";
    return false;
  }
  if (options.bUninstallAllServices &&
      (options.strFolder || options.bCompatOldVer || options.strMetrics)) {
    strError = "--uninstall-all-services takes no other option";
    return false;
  }
  if (options.strServicePort) {
    options.bHeadless = true;
    options.strPort = options.strServicePort;
  }
  if (options.bVerify && options.verifyFiles.empty()) {
    strError = "--verify needs at least one day file";
    return false;
  }
  if (options.strPublicKey && !options.bVerify) {
    strError = "a key after --public-key is only for --verify";
    return false;
  }
  if ((options.bVerify || options.bPublicKey) &&
      (options.bHeadless || options.bSimulate || options.bListPorts || options.strPort ||
       options.strFolder || options.bCompatOldVer || bForwarding)) {
    strError = "--verify and --public-key cannot be used with the logger's options";
    return false;
  }
  // RunProgram puts the simulated device's path into strPort, which would replace the port the
  // user gave.
  if (options.bSimulate && options.strPort) {
    strError = "--simulate and --port cannot be used together";
    return false;
  }
  if (options.bHeadless && !options.strFile.empty()) {
    strError = "a file can only be given to the window, not with --headless";
    return false;
  }
  return true;
}
