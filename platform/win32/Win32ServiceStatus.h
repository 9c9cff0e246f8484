#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// What the running service tells its manager, shared by the host's control handler and the
// logger's notifier. While a state is pending, a thread of its own raises the check point
// every second, so the manager sees progress for as long as the start or the stop takes.
// Any thread.
class CServiceStatus {
 public:
  explicit CServiceStatus(SERVICE_STATUS_HANDLE hStatus);
  ~CServiceStatus();
  CServiceStatus(const CServiceStatus&) = delete;
  CServiceStatus& operator=(const CServiceStatus&) = delete;

  // The running service's status while its main runs; null in any other process.
  static CServiceStatus* Current();
  static void SetCurrent(CServiceStatus* pStatus);

  void StartPending();
  // From start-pending only: a stop that has begun is never undone.
  void Running();
  // From start-pending or running. false when the stop was under way already.
  bool StopPending();
  // The end; nExit other than 0 is told as the service's own error code.
  void Stopped(int nExit);

 private:
  void SetLocked(DWORD nState, DWORD nWaitHintMs);
  void Tick(std::stop_token stopToken);

  SERVICE_STATUS_HANDLE m_hStatus;  // the manager's, never closed
  std::mutex m_mutex;
  std::condition_variable_any m_wake;
  SERVICE_STATUS m_status = {};
  std::jthread m_ticker;  // last: it stops before the members it uses go
};
