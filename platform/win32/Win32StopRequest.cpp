#include <windows.h>

#include <atomic>

#include "platform/StopRequest.h"
#include "platform/win32/Win32StopSignal.h"

namespace {

// The console calls its handler on a thread of its own and without a context, so the
// handler reaches its events through this one process-wide object. The events live as long
// as the process, like the handler's registration.
struct CStopEvents {
  HANDLE hRequested = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE hClosed = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> nType{0};
  std::atomic<bool> bService{false};
};

CStopEvents& StopEvents() {
  static CStopEvents events;
  return events;
}

// Longest time a console close holds the process for our close; Windows ends it anyway
// after about 5 s.
constexpr DWORD kCloseGraceMs = 4500;

BOOL WINAPI OnConsoleEvent(DWORD nType) {
  CStopEvents& events = StopEvents();
  // A service outlives every log-off; the system's shut-down reaches it from its manager.
  if (events.bService.load())
    return TRUE;
  events.nType.store(nType);
  (void)::SetEvent(events.hRequested);
  // After a close, log-off or shut-down the system ends the process as soon as this
  // returns: hold it until the settings are saved and the port is closed.
  if (nType == CTRL_CLOSE_EVENT || nType == CTRL_LOGOFF_EVENT || nType == CTRL_SHUTDOWN_EVENT)
    (void)::WaitForSingleObject(events.hClosed, kCloseGraceMs);
  return TRUE;
}

}  // namespace

void UseServiceStopRequests() {
  StopEvents().bService.store(true);
}

void RequestServiceStop() {
  (void)::SetEvent(StopEvents().hRequested);
}

CStopRequest::CStopRequest() {
  (void)StopEvents();
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// The handler stays: a second Ctrl+C must not kill the process half-way through its exit.
CStopRequest::~CStopRequest() {
  (void)::SetEvent(StopEvents().hClosed);
}

CStopRequest::ERequest CStopRequest::Wait() {
  CStopEvents& events = StopEvents();
  (void)::WaitForSingleObject(events.hRequested, INFINITE);
  return ERequest::kStop;  // the console knows no request to read the settings again
}

// The console handler is installed by the constructor; nothing comes earlier on Windows.
void CStopRequest::HoldEarly() {}

void CStopRequest::Release() {}
