#include <windows.h>

#include <string>
#include <utility>

#include "platform/ServiceHost.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32ServiceStatus.h"
#include "platform/win32/Win32StopSignal.h"

namespace {

// The manager calls ServiceMain and the handler without a context of ours: they reach the
// service through this one process-wide record, set before the dispatcher starts.
struct CHost {
  std::string strName;
  FServiceMain serviceMain;
  int nExit = 0;
};

CHost& Host() {
  static CHost host;
  return host;
}

DWORD WINAPI OnControl(DWORD nControl, DWORD /*nEventType*/, LPVOID /*pEventData*/,
                       LPVOID /*pContext*/) {
  switch (nControl) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN:
      if (CServiceStatus* pStatus = CServiceStatus::Current(); pStatus && pStatus->StopPending())
        RequestServiceStop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD /*nArgs*/, LPSTR* /*ppszArgs*/) {
  CHost& host = Host();
  // First of all: until the handler is registered the manager cannot be told anything.
  const SERVICE_STATUS_HANDLE hStatus =
      ::RegisterServiceCtrlHandlerExA(host.strName.c_str(), OnControl, nullptr);
  if (hStatus == nullptr) {
    host.nExit = 1;
    return;
  }
  CServiceStatus status(hStatus);
  CServiceStatus::SetCurrent(&status);
  UseServiceStopRequests();
  status.StartPending();
  host.nExit = host.serviceMain();
  CServiceStatus::SetCurrent(nullptr);
  (void)status.StopPending();
  // The last word: the manager may end the process as soon as it has it.
  status.Stopped(host.nExit);
}

}  // namespace

bool RunAsService(const std::string& strName, FServiceMain serviceMain, int& nExit,
                  std::string& strWhy) {
  CHost& host = Host();
  host.strName = strName;
  host.serviceMain = std::move(serviceMain);
  SERVICE_TABLE_ENTRYA table[] = {{host.strName.data(), ServiceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherA(table)) {
    const DWORD nError = ::GetLastError();
    strWhy = nError == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                 ? "--service is for the service manager; to log from a console use --headless"
                 : Win32Error("cannot connect to the service manager", nError);
    return false;
  }
  nExit = host.nExit;
  return true;
}
