#include "app/qt/CTermSignalNotifier.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <utility>

// The window exists on Linux only (the Windows build has a front-end of its own), so the
// POSIX signal plumbing sits here rather than behind a platform interface.

namespace {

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

CTermSignalNotifier::CTermSignalNotifier(std::function<void()> onTerm, QObject* pParent)
    : QObject(pParent), m_onTerm(std::move(onTerm)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  m_nReadFd = fds[0];
  m_nWriteFd = fds[1];
  g_nWakeFd.store(m_nWriteFd);

  auto pPrevious = std::make_unique<struct sigaction>();
  struct sigaction action {};
  action.sa_handler = OnTermSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, pPrevious.get()) != 0)
    return;
  m_pPrevious = std::move(pPrevious);
  m_pNotifier = new QSocketNotifier(m_nReadFd, QSocketNotifier::Read, this);
  connect(m_pNotifier, &QSocketNotifier::activated, this, &CTermSignalNotifier::OnReadable);
}

CTermSignalNotifier::~CTermSignalNotifier() {
  if (m_pPrevious)
    (void)::sigaction(SIGTERM, m_pPrevious.get(), nullptr);
  g_nWakeFd.store(-1);
  delete m_pNotifier;
  if (m_nReadFd >= 0)
    (void)::close(m_nReadFd);
  if (m_nWriteFd >= 0)
    (void)::close(m_nWriteFd);
}

void CTermSignalNotifier::OnReadable() {
  char buffer[64];
  while (::read(m_nReadFd, buffer, sizeof buffer) > 0) {
  }
  if (m_onTerm)
    m_onTerm();
}
