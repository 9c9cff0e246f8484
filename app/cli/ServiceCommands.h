#pragma once

#include <string>
#include <string_view>

#include "app/CRunOptions.h"
#include "platform/ServiceManager.h"

// The logger as a Windows service, one per port: --install-service PORT [--folder DIR]
// [--cc | --no-cc] [--metrics FILE], --uninstall-service PORT, and --uninstall-all-services,
// which the uninstaller runs before it removes the program. The service manager starts
// the program as "--service PORT" with the same options, each argument quoted so that no
// value can add one of its own.

// A port name a service can be named after and started with: letters, then letters and
// digits (COM3, CNCA0), within the port-name limit. strCanonical is it in capitals, as the
// system names its ports. false with strWhy otherwise.
[[nodiscard]] bool CheckServicePort(std::string_view strPort, std::string& strCanonical,
                                    std::string& strWhy);
// "TallyScribe COM3": the service's name, for sc, net start and the Services window.
std::string ServiceName(std::string_view strPort);
// One argument for a command line, given back unchanged by CommandLineToArgvW and the C
// run-time's parsing: in quotes, with a quote and the backslashes before a quote (or before
// the closing one) escaped.
std::string QuoteArgument(std::string_view strArg);
// What --install-service registers; false with strWhy on a value that cannot be used (a port
// that is not one, a folder or file that is not a full path).
[[nodiscard]] bool MakeServiceConfig(const CRunOptions& options, std::string_view strProgram,
                                     CServiceConfig& config, std::string& strWhy);
// --install-service, --uninstall-service or --uninstall-all-services; says what happened and
// returns the exit code.
int RunServiceCommand(const CRunOptions& options, CServiceManager& manager);
