#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/OutputStream.h"

// The program run by the system's service manager. The host registers the service's control
// handler at once, tells the manager start-pending (with wait hints) until the notifier from
// CreateServiceNotifier says Ready, and turns the manager's stop, shutdown and pre-shutdown
// into a stop request (platform/StopRequest.h), telling it stop-pending until the service
// main has returned.

// The service's main: it runs on a thread of the manager's and returns the exit code; any
// code but 0 is a failure that the manager's recovery actions answer.
using FServiceMain = std::function<int()>;

// Hands the calling (main) thread to the service manager until the service has stopped.
// false with strWhy when the process was not started by the manager (a console, a script).
[[nodiscard]] bool RunAsService(const std::string& strName, FServiceMain serviceMain, int& nExit,
                                std::string& strWhy);

// The system's event log under the program's source: each piece written is one entry, its
// line end dropped. A line that says "cannot" is a warning, any other one information.
std::unique_ptr<COutputStream> CreateEventLogStream();
