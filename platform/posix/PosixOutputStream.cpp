#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/OutputStream.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

// The descriptor is shared with the shell or the service manager, so its own flags stay as
// they are. Writes go through a private non-blocking way to the same reader instead: a socket
// (the journal) takes MSG_DONTWAIT per call, a pipe or terminal is opened afresh with
// O_NONBLOCK. Only where neither works (a regular file, which never stalls) is the shared
// descriptor written as it is.
class CPosixOutputStream final : public COutputStream {
 public:
  explicit CPosixOutputStream(int nFd) : m_nFd(nFd) {
    // A reader that goes away must end the printing, not the process.
    (void)::signal(SIGPIPE, SIG_IGN);
    struct stat info {};
    if (::fstat(nFd, &info) != 0)
      return;
    if (S_ISSOCK(info.st_mode)) {
      m_bSocket = true;
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      const std::string strPath = "/proc/self/fd/" + std::to_string(nFd);
      m_own = CPosixFd(RetryOnEintr(
          [&] { return ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    }
  }

  EResult Write(std::string_view bytes, std::chrono::milliseconds timeout,
                std::size_t& nWritten) override {
    nWritten = 0;
    if (bytes.empty())
      return EResult::kWritten;
    const int nFd = m_own.IsOpen() ? m_own.Get() : m_nFd;
    pollfd pfd{nFd, POLLOUT, 0};
    const int nReady =
        RetryOnEintr([&] { return ::poll(&pfd, 1, static_cast<int>(timeout.count())); });
    if (nReady == 0)
      return EResult::kTimedOut;
    if (nReady < 0 || (pfd.revents & (POLLERR | POLLNVAL)) != 0)
      return EResult::kClosed;
    const ssize_t nPut = RetryOnEintr([&] {
      return m_bSocket ? ::send(nFd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                       : ::write(nFd, bytes.data(), bytes.size());
    });
    if (nPut > 0) {
      nWritten = static_cast<std::size_t>(nPut);
      return EResult::kWritten;
    }
    if (nPut < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return EResult::kTimedOut;
    return EResult::kClosed;  // EPIPE, EBADF, EIO, ECONNRESET: the reader is gone
  }

 private:
  int m_nFd;
  bool m_bSocket = false;
  CPosixFd m_own;
};

}  // namespace

std::unique_ptr<COutputStream> CreateStdoutStream() {
  return std::make_unique<CPosixOutputStream>(STDOUT_FILENO);
}

std::unique_ptr<COutputStream> CreateStderrStream() {
  return std::make_unique<CPosixOutputStream>(STDERR_FILENO);
}
