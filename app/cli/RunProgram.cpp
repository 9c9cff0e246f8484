/*
 * Runs the program from its command line to its exit code. RunProgram parses the options and takes
 * the first mode that applies: help, version, seal commands, service management, port list, then
 * the logger as a service, headless or in a window. The order of its steps matters: the standard
 * descriptors are opened before any file, and stop requests are settled before the platform and
 * the simulator exist. Usage errors give exit code 2, and a logger that cannot start gives 1.
 */
#include "app/cli/RunProgram.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppTexts.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/cli/ParseRunOptions.h"
#include "app/cli/SealCommands.h"
#include "app/headless/CHeadlessApp.h"
#include "platform/OutputStream.h"
#include "platform/StopRequest.h"
#include "simulator/CDeviceSimulator.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "app/cli/ServiceCommands.h"
#include "platform/ServiceHost.h"
#include "platform/ServiceManager.h"
#endif

namespace {

#ifdef _WIN32
// Printed with fputs, not as a printf format, since the percent signs in %ProgramData% would be
// read as conversions. ParseRunOptions decides what is accepted, so a new option has to be added
// there as well as to the text.
constexpr const char* kUsage =
    "Usage: tallyscribe [FILE]\n"
    "       tallyscribe --headless [--port NAME] [--folder DIR] [--cc | --no-cc]\n"
    "                              [--metrics FILE]\n"
    "       tallyscribe --verify FILE... [--public-key KEY] | --public-key\n"
    "       tallyscribe --install-service PORT [--folder DIR] [--cc | --no-cc]\n"
    "                                      [--metrics FILE]\n"
    "       tallyscribe --uninstall-service PORT | --uninstall-all-services\n"
    "       tallyscribe --list-ports | --version | --help | /?\n"
    "\n"
    "Logs the 9-byte frames of a measuring device on a serial port, one CSV line per frame,\n"
    "into a file per day (YYYYMMDD.CSV) in the output folder.\n"
    "\n"
    "  (no option)     open the window\n"
    "  FILE            open the window with FILE as its document, without logging\n"
    "  --headless      log without a window; each stored line is printed on stdout,\n"
    "                  status lines on stderr; Ctrl+C or closing the console stops\n"
    "  --port NAME     serial port for this run (COM3)\n"
    "  --folder DIR    output folder for this run\n"
    "  --cc, --no-cc   name the daily files CCYYYYMMDD.CSV, or YYYYMMDD.CSV, for this run\n"
    "  --metrics FILE  keep FILE up to date with the logger's counts, in Prometheus' text\n"
    "                  format, for a textfile collector (also METRICS= in the settings)\n"
    "  --verify FILE...  check day files against their seals (exit 0 intact, 1 warning,\n"
    "                  3 altered, 4 cannot check); --public-key KEY checks with that key\n"
    "  --public-key    print the public key of the seals (minisign format)\n"
    "  --list-ports    list the system's serial ports: name, tab, description\n"
    "  --version       print the version\n"
    "  --install-service PORT  log PORT as the Windows service \"TallyScribe PORT\", started\n"
    "                  with Windows and restarted after a failure, into DIR (a full path;\n"
    "                  by default %ProgramData%\\TallyScribe\\PORT\\); its status lines go to\n"
    "                  the Application event log. Needs an administrator.\n"
    "  --uninstall-service PORT  stop and remove that service. Needs an administrator.\n"
    "  --uninstall-all-services  stop and remove every TallyScribe service, as the\n"
    "                  uninstaller does. Needs an administrator.\n"
    "\n"
    "Settings chosen in the window are kept in %LOCALAPPDATA%\\TallyScribe\\TallyScribe.ini;\n"
    "the options above never change them. A service keeps its own in\n"
    "%ProgramData%\\TallyScribe\\PORT\\TallyScribe.ini.\n";
#else
constexpr const char* kUsage =
    "Usage: tallyscribe [FILE]\n"
    "       tallyscribe --headless [--port NAME] [--folder DIR] [--cc | --no-cc] [--simulate]\n"
    "                              [--metrics FILE] [--mqtt URL [--mqtt-topic TOPIC]\n"
    "                              [--mqtt-ca FILE] [--mqtt-credentials FILE]]\n"
    "       tallyscribe --verify FILE... [--public-key KEY] | --public-key\n"
    "       tallyscribe --list-ports | --version | --help\n"
    "\n"
    "Logs the 9-byte frames of a measuring device on a serial port, one CSV line per frame,\n"
    "into a file per day (YYYYMMDD.CSV) in the output folder.\n"
    "\n"
    "  FILE            open the window with FILE as its document, without logging\n"
    "  --headless      log without a window; each stored line is printed on stdout,\n"
    "                  status lines on stderr; SIGINT or SIGTERM stops\n"
    "  --port NAME     serial port for this run (ttyUSB0, or a path such as "
    "/dev/serial/by-id/...)\n"
    "  --folder DIR    output folder for this run\n"
    "  --cc, --no-cc   name the daily files CCYYYYMMDD.CSV, or YYYYMMDD.CSV, for this run\n"
    "  --metrics FILE  keep FILE up to date with the logger's counts, in Prometheus' text\n"
    "                  format, for a textfile collector (also METRICS= in the settings)\n"
    "  --mqtt URL      publish every stored line to the MQTT broker at URL\n"
    "                  (mqtt://host[:port], or mqtts://host[:port] for TLS), QoS 1, in order;\n"
    "                  also MQTT= in the settings\n"
    "  --mqtt-topic TOPIC  the topic (default tallyscribe/HOST/PORT)\n"
    "  --mqtt-ca FILE  mqtts: trust the broker certificates in FILE (default: the system's)\n"
    "  --mqtt-credentials FILE  the broker's user name and password, one a line, in FILE,\n"
    "                  which only the logger's user may read\n"
    "  --simulate      read from a built-in simulated device instead of a serial port\n"
    "  --verify FILE...  check day files against their seals (exit 0 intact, 1 warning,\n"
    "                  3 altered, 4 cannot check); --public-key KEY checks with that key\n"
    "  --public-key    print the public key of the seals (minisign format)\n"
    "  --list-ports    list the system's serial ports: name, tab, description\n"
    "  --version       print the version\n"
    "\n"
    "Settings chosen in the window are kept in $XDG_DATA_HOME/TallyScribe/TallyScribe.ini;\n"
    "the options above never change them.\n";
#endif

// Prints one port per line, name and description split by a tab, so that a script can cut them
// apart. When the list was read only in part, the ports that were found still follow the failure
// message.
int ListPorts(const CPlatform& platform) {
  std::vector<CPortInfo> ports;
  if (!platform.pPortList->GetPorts(ports))
    PrintFailure("the list of serial ports could not be read whole");
  for (const CPortInfo& port : ports) {
    std::printf("%s\t%s\n", port.strName.c_str(), port.strDescription.c_str());
  }
  return 0;
}

// Runs one logger from start to stop. The outputs are the console's unless the caller passes
// others, as RunService does. Close runs on both ways out, so it has to cope with an app whose
// InitInstance failed.
int RunHeadless(CPlatform& platform, const CRunOptions& options, CStopRequest& stopRequest,
                CHeadlessOutputs outputs = CHeadlessOutputs::Console()) {
  CHeadlessApp app(platform, options, std::move(outputs));
  if (!app.InitInstance()) {
    app.Close();
    return 1;
  }
  // A reload is carried out and the wait starts again; any other request ends the loop and closes
  // the app.
  while (stopRequest.Wait() == CStopRequest::ERequest::kReload)
    app.Reload();
  app.Close();
  return 0;
}

#ifdef _WIN32
// Run by the service manager: the headless logger, its status lines in the event log, no one
// reading its stdout.
int RunService(CPlatform& platform, const CRunOptions& options, CStopRequest& stopRequest) {
  std::string strPort;
  std::string strWhy;
  // The checked port comes back in strPort, and that form, not the option's text, names the
  // service and tags its lines.
  if (!CheckServicePort(*options.strServicePort, strPort, strWhy)) {
    PrintFailure(strWhy);
    return 2;
  }
  int nExit = 0;
  // The lambda holds strPort, options and the stop request by reference, so it can run only while
  // RunService has not returned. The event log stream is created inside it, so a run that never
  // gets this far does not create one.
  const auto serviceMain = [&] {
    CHeadlessOutputs outputs{std::make_unique<CNullOutputStream>(), CreateEventLogStream(),
                             "tallyscribe " + strPort};
    return RunHeadless(platform, options, stopRequest, std::move(outputs));
  };
  if (!RunAsService(ServiceName(strPort), serviceMain, nExit, strWhy)) {
    PrintFailure(strWhy);
    return 2;
  }
  return nExit;
}
#endif

}  // namespace

// pfnRunWindow may be null, for a build without a window; it is needed only when no other mode
// applies, so such a build still does the rest.
int RunProgram(int argc, char** argv, FRunWindow pfnRunWindow) {
#ifdef _WIN32
  // Has to come before the parser, which would take "/?" for a file name because it does not start
  // with a dash.
  if (argc == 2 && std::string(argv[1]) == "/?") {
    std::fputs(kUsage, stdout);
    return 0;
  }
#endif
  // Before anything opens a file: a closed stdout whose number went to the day file would
  // have the stored lines printed into it.
  if (!OpenStandardDescriptors()) {
    PrintFailure("cannot open /dev/null for the closed standard descriptors");
    return 1;
  }
  CRunOptions options;
  std::string strError;
  if (!ParseRunOptions(argc, argv, options, strError)) {
    PrintFailure(strError);
    std::fprintf(stderr, "Try 'tallyscribe --help'.\n");
    return 2;
  }
  // Help wins over the other modes, but only after the parse has passed: --help --verify without a
  // file still ends as a usage error.
  if (options.bHelp) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.bVersion) {
    std::printf("TallyScribe %s\n", TALLYSCRIBE_VERSION);
    return 0;
  }
  if (options.bVerify || options.bPublicKey) {
    // main() held the stop requests back for the logger; a check waits for none of them, and
    // Ctrl+C or SIGTERM must end it wherever it is.
    CStopRequest::Release();
    return RunSealCommand(options);
  }
  if (options.strInstallService || options.strUninstallService || options.strServicePort ||
      options.bUninstallAllServices) {
#ifdef _WIN32
    // Installing and removing end here. --service goes on, since it runs the logger and needs the
    // stop request and the platform made below.
    if (!options.strServicePort)
      return RunServiceCommand(options, *CreateServiceManager());
#else
    PrintFailure(
        "the service options are for Windows; on Linux: systemctl enable --now "
        "tallyscribe@PORT");
    return 2;
#endif
  }

  // Before any thread starts, so that stop requests reach only the main thread. Only the
  // headless logger waits for them; everything else takes them as the system means them.
  std::unique_ptr<CStopRequest> pStopRequest;
  // ParseRunOptions sets bHeadless for --service too, so pStopRequest is not null where it is
  // dereferenced for RunService and RunHeadless. A change to either condition has to keep that.
  if (options.bHeadless)
    pStopRequest = std::make_unique<CStopRequest>();
  else
    CStopRequest::Release();

  CPlatform platform;
  if (options.bListPorts)
    return ListPorts(platform);

#ifdef _WIN32
  // What stdio prints (the port list, the help) keeps its line feeds as they are.
  (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
  // Declared outside the if so that the simulated device lives until the logger or the window has
  // returned; inside it, the device would be gone before the logger starts.
  std::unique_ptr<CDeviceSimulator> pSimulator;
  if (options.bSimulate) {
    pSimulator = std::make_unique<CDeviceSimulator>();
    std::string strWhy;
    if (!pSimulator->Start(strWhy)) {
      PrintFailure("the simulated device could not be started: " + strWhy);
      return 1;
    }
    // From here on the simulated device is named like any other port. No choice of the user's is
    // lost, as the parser refuses --simulate together with --port.
    options.strPort = pSimulator->DevicePath();
  }

#ifdef _WIN32
  // Has to be asked before bHeadless, which is set for a service as well; otherwise the service
  // would run as a console logger, without RunAsService.
  if (options.strServicePort)
    return RunService(platform, options, *pStopRequest);
#endif
  if (options.bHeadless)
    return RunHeadless(platform, options, *pStopRequest);
  if (pfnRunWindow == nullptr) {
    PrintFailure("this build has no window; use --headless");
    return 2;
  }
  return pfnRunWindow(argc, argv, platform, options);
}
