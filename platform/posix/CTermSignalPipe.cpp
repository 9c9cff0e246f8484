#include "platform/posix/CTermSignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The handler can reach no object: the one pipe in use is named here.
std::atomic<int> g_nWakeFd{-1};

void OnTermSignal(int) {
  const int nSavedErrno = errno;  // the interrupted code may be about to read it
  const int nFd = g_nWakeFd.load();
  if (nFd >= 0) {
    const char cByte = 0;
    // A full pipe already holds a wake-up; nothing else can be done in a handler.
    (void)!::write(nFd, &cByte, 1);
  }
  errno = nSavedErrno;
}

}  // namespace

CTermSignalPipe::CTermSignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  m_readFd = CPosixFd(fds[0]);
  m_writeFd = CPosixFd(fds[1]);
  g_nWakeFd.store(m_writeFd.Get());

  struct sigaction action {};
  action.sa_handler = OnTermSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  m_bHandlerSet = ::sigaction(SIGTERM, &action, &m_previous) == 0;
}

CTermSignalPipe::~CTermSignalPipe() {
  if (m_bHandlerSet)
    (void)::sigaction(SIGTERM, &m_previous, nullptr);
  g_nWakeFd.store(-1);
}

void CTermSignalPipe::Drain() {
  char buffer[64];
  while (::read(m_readFd.Get(), buffer, sizeof buffer) > 0) {
  }
}
