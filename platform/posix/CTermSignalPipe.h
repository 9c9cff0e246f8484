#pragma once

#include <signal.h>

#include "platform/posix/CPosixFd.h"

// SIGTERM (log-out, shutdown, a service manager's stop) as a descriptor that turns readable,
// for a program that waits in an event loop rather than in CStopRequest::Wait(). The handler
// only writes a byte to a pipe; the loop watches ReadFd() and calls Drain() when it fires.
//
// One at a time; construct and destroy on one thread. The previous SIGTERM action comes back
// with the destructor.
class CTermSignalPipe {
 public:
  CTermSignalPipe();
  ~CTermSignalPipe();
  CTermSignalPipe(const CTermSignalPipe&) = delete;
  CTermSignalPipe& operator=(const CTermSignalPipe&) = delete;

  // false when the pipe or the handler could not be set up: SIGTERM then ends the program.
  bool IsActive() const { return m_bHandlerSet; }

  // Readable once SIGTERM came; -1 when not active.
  int ReadFd() const { return m_bHandlerSet ? m_readFd.Get() : -1; }

  // Takes what the handler wrote, so the descriptor is quiet until the next signal.
  void Drain();

 private:
  CPosixFd m_readFd;
  CPosixFd m_writeFd;
  struct sigaction m_previous {};  // the action in force before; valid when m_bHandlerSet
  bool m_bHandlerSet = false;
};
