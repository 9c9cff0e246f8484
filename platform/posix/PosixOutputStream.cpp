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

// fd itself when it is numbered above the standard descriptors, else a copy that is (fd is
// closed then), so that it can never be taken for one of them.
CPosixFd AboveStandard(CPosixFd fd) {
  if (!fd.IsOpen() || fd.Get() > STDERR_FILENO)
    return fd;
  return CPosixFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// The stream writes through a copy of the descriptor taken at creation: a standard
// descriptor that was closed, and whose number a later open took (the day file, the port),
// never gets what is meant for the stream. The descriptor is shared with the shell or the
// service manager, so its own flags stay as they are. Writes go through a private
// non-blocking way to the same reader instead: a socket (the journal) takes MSG_DONTWAIT per
// call, a pipe or terminal is opened afresh with O_NONBLOCK. Only where neither works (a
// regular file, which never stalls) is the shared descriptor written as it is.
class CPosixOutputStream final : public COutputStream {
 public:
  explicit CPosixOutputStream(int nFd) : m_fd(::fcntl(nFd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) {
    // A reader that goes away must end the printing, not the process.
    (void)::signal(SIGPIPE, SIG_IGN);
    struct stat info {};
    if (!m_fd.IsOpen() || ::fstat(m_fd.Get(), &info) != 0)
      return;
    m_bTerminal = ::isatty(m_fd.Get()) == 1;
    if (S_ISSOCK(info.st_mode)) {
      m_bSocket = true;
    } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
      const std::string strPath = "/proc/self/fd/" + std::to_string(m_fd.Get());
      m_own = AboveStandard(CPosixFd(RetryOnEintr(
          [&] { return ::open(strPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); })));
    }
  }

  EResult Write(std::string_view bytes, std::chrono::milliseconds timeout,
                std::size_t& nWritten) override {
    nWritten = 0;
    if (!m_fd.IsOpen())
      return EResult::kClosed;  // it was closed when the stream was made
    if (bytes.empty())
      return EResult::kWritten;
    const int nFd = m_own.IsOpen() ? m_own.Get() : m_fd.Get();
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

  bool IsTerminal() const override { return m_bTerminal; }

 private:
  CPosixFd m_fd;
  bool m_bSocket = false;
  bool m_bTerminal = false;
  CPosixFd m_own;
};

}  // namespace

std::unique_ptr<COutputStream> CreateStdoutStream() {
  return std::make_unique<CPosixOutputStream>(STDOUT_FILENO);
}

std::unique_ptr<COutputStream> CreateStderrStream() {
  return std::make_unique<CPosixOutputStream>(STDERR_FILENO);
}

bool OpenStandardDescriptors() {
  for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; ++nFd) {
    if (::fcntl(nFd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // Read and write, as either end may be used. The lowest free number is nFd itself, since
    // those below it are open by now.
    const int nNull = RetryOnEintr([] { return ::open("/dev/null", O_RDWR | O_NOCTTY); });
    if (nNull < 0)
      return false;
    if (nNull != nFd) {
      const bool bMoved = ::dup2(nNull, nFd) == nFd;
      (void)::close(nNull);
      if (!bMoved)
        return false;
    }
  }
  return true;
}
