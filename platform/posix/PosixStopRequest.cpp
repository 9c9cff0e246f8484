#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "platform/StopRequest.h"

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

CStopRequest::CStopRequest() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The requests stay blocked: a second one during the close must not kill the process
// half-way through saving.
CStopRequest::~CStopRequest() = default;

int CStopRequest::Wait() {
  const sigset_t set = StopSignals();
  int nSignal = 0;
  while (sigwait(&set, &nSignal) != 0) {
  }
  return nSignal;
}
