/*
 * Reports the service's state to the service manager and keeps a pending start or stop visibly
 * alive. The public calls change the state under the mutex through SetLocked, which sends it and
 * wakes the ticker thread; the ticker shares the same status record and raises its check point
 * while the state is pending. The current object is published in an atomic pointer that does not
 * own it, so it must be cleared before the object goes.
 */
#include "platform/win32/Win32ServiceStatus.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<CServiceStatus*> g_pCurrent{nullptr};

// The logger's start opens the port and today's file; its stop ends within 2 s. The hints
// leave room for a slow disk, and the ticks show the manager it goes on.
constexpr DWORD kStartWaitHintMs = 10000;
constexpr DWORD kStopWaitHintMs = 5000;
constexpr auto kTick = std::chrono::seconds(1);

bool IsPending(DWORD nState) {
  return nState == SERVICE_START_PENDING || nState == SERVICE_STOP_PENDING;
}

}  // namespace

// The thread starts last, with the record filled in. Stopped is not pending, so it sleeps until
// the first state change.
CServiceStatus::CServiceStatus(SERVICE_STATUS_HANDLE hStatus) : m_hStatus(hStatus) {
  m_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  m_status.dwCurrentState = SERVICE_STOPPED;
  m_ticker = std::jthread([this](std::stop_token stopToken) { Tick(stopToken); });
}

// Only asks the ticker to end; the member's own destructor then joins it.
CServiceStatus::~CServiceStatus() {
  m_ticker.request_stop();
  m_wake.notify_all();
}

CServiceStatus* CServiceStatus::Current() {
  return g_pCurrent.load();
}

void CServiceStatus::SetCurrent(CServiceStatus* pStatus) {
  g_pCurrent.store(pStatus);
}

void CServiceStatus::StartPending() {
  std::lock_guard lock(m_mutex);
  SetLocked(SERVICE_START_PENDING, kStartWaitHintMs);
}

void CServiceStatus::Running() {
  std::lock_guard lock(m_mutex);
  if (m_status.dwCurrentState == SERVICE_START_PENDING)
    SetLocked(SERVICE_RUNNING, 0);
}

bool CServiceStatus::StopPending() {
  std::lock_guard lock(m_mutex);
  // Only the first caller gets true, so a stop is acted on once.
  if (m_status.dwCurrentState != SERVICE_START_PENDING &&
      m_status.dwCurrentState != SERVICE_RUNNING)
    return false;
  SetLocked(SERVICE_STOP_PENDING, kStopWaitHintMs);
  return true;
}

void CServiceStatus::Stopped(int nExit) {
  std::lock_guard lock(m_mutex);
  // An nExit of 3 is sent as the service-specific error with code 3; 0 is sent as no error.
  m_status.dwWin32ExitCode = nExit == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  m_status.dwServiceSpecificExitCode = static_cast<DWORD>(nExit);
  SetLocked(SERVICE_STOPPED, 0);
}

// The caller holds m_mutex. A new pending state counts its check points from 1 again.
void CServiceStatus::SetLocked(DWORD nState, DWORD nWaitHintMs) {
  m_status.dwCurrentState = nState;
  m_status.dwWaitHint = nWaitHintMs;
  m_status.dwCheckPoint = IsPending(nState) ? 1 : 0;
  // Stop requests only once the logger runs; shutdown and pre-shutdown end it the same way.
  m_status.dwControlsAccepted =
      nState == SERVICE_RUNNING
          ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN
          : 0;
  (void)::SetServiceStatus(m_hStatus, &m_status);  // a manager that is gone cannot be told
  m_wake.notify_all();
}

// Holds the mutex except while waiting.
void CServiceStatus::Tick(std::stop_token stopToken) {
  std::unique_lock lock(m_mutex);
  while (!stopToken.stop_requested()) {
    if (!IsPending(m_status.dwCurrentState)) {
      m_wake.wait(lock, stopToken, [this] { return IsPending(m_status.dwCurrentState); });
      continue;
    }
    const DWORD nState = m_status.dwCurrentState;
    const DWORD nCheckPoint = m_status.dwCheckPoint;
    (void)m_wake.wait_for(lock, stopToken, kTick, [&] {
      return m_status.dwCurrentState != nState || m_status.dwCheckPoint != nCheckPoint;
    });
    // Raised only after a full quiet second, say from 1 to 2; a state changed meanwhile starts its
    // own second.
    if (!stopToken.stop_requested() && m_status.dwCurrentState == nState &&
        m_status.dwCheckPoint == nCheckPoint) {
      ++m_status.dwCheckPoint;
      (void)::SetServiceStatus(m_hStatus, &m_status);
    }
  }
}
