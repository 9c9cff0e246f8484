#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "platform/StopRequest.h"

namespace {

sigset_t RequestSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

CStopRequest::CStopRequest() {
  HoldEarly();
}

// The requests stay blocked: a second one during the close must not kill the process
// half-way through saving.
CStopRequest::~CStopRequest() = default;

CStopRequest::ERequest CStopRequest::Wait() {
  const sigset_t set = RequestSignals();
  int nSignal = 0;
  while (sigwait(&set, &nSignal) != 0) {
  }
  return nSignal == SIGHUP ? ERequest::kReload : ERequest::kStop;
}

void CStopRequest::HoldEarly() {
  const sigset_t set = RequestSignals();
  (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void CStopRequest::Release() {
  const sigset_t set = RequestSignals();
  (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
