#include "platform/posix/CPtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "platform/posix/PosixError.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

std::string Describe(std::string_view strStep) {
  return PosixError(strStep, errno);
}

// Raw from the start: bytes that arrive before the logger sets its own mode must not be
// echoed back, turned into signals or have CR and NL mapped. The slave's settings and any
// bytes written later stay with the pty while the master is open, so its descriptor can go.
bool MakePortRaw(const char* pszSlave, std::string& strWhy) {
  CPosixFd slave(::open(pszSlave, O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios tio{};
  if (!slave.IsOpen() || ::tcgetattr(slave.Get(), &tio) != 0) {
    strWhy = Describe(std::string("cannot open ") + pszSlave);
    return false;
  }
  ::cfmakeraw(&tio);
  if (::tcsetattr(slave.Get(), TCSANOW, &tio) != 0) {
    strWhy = Describe(std::string("cannot set raw mode on ") + pszSlave);
    return false;
  }
  return true;
}

}  // namespace

bool CPtyPair::Open(std::string& strWhy, EPort ePort) {
  // posix_openpt rather than openpty: it takes O_CLOEXEC, so no child inherits the device.
  CPosixFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.IsOpen()) {
    strWhy = Describe("cannot create a pseudo-terminal");
    return false;
  }
  char szName[128] = {};
  if (::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
      ::ptsname_r(master.Get(), szName, sizeof szName) != 0) {
    strWhy = Describe("cannot unlock the pseudo-terminal");
    return false;
  }
  if (ePort == EPort::kRaw && !MakePortRaw(szName, strWhy))
    return false;
  const int nFlags = ::fcntl(master.Get(), F_GETFL);
  if (nFlags < 0 || ::fcntl(master.Get(), F_SETFL, nFlags | O_NONBLOCK) != 0) {
    strWhy = Describe("cannot configure the pseudo-terminal");
    return false;
  }
  m_master = std::move(master);
  m_strSlavePath = szName;
  return true;
}

CPtyPair::EWrite CPtyPair::WriteSome(const unsigned char* pBytes, std::size_t nBytes,
                                     std::size_t& nWritten) {
  nWritten = 0;
  if (!m_master.IsOpen())
    return EWrite::kFailed;
  if (nBytes == 0)
    return EWrite::kWritten;
  const ssize_t nDone = RetryOnEintr([&] { return ::write(m_master.Get(), pBytes, nBytes); });
  if (nDone > 0) {
    nWritten = static_cast<std::size_t>(nDone);
    return EWrite::kWritten;
  }
  // Some kernels refuse writes with EIO while no one has the port side open: the bytes
  // are not lost, they are simply offered again later.
  if (nDone == 0 || errno == EAGAIN || errno == EIO)
    return EWrite::kFull;
  return EWrite::kFailed;
}

bool CPtyPair::WaitWritable(std::chrono::milliseconds timeout) {
  if (!m_master.IsOpen())
    return false;
  pollfd pfd{m_master.Get(), POLLOUT, 0};
  const int nReady = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  if (nReady > 0 && (pfd.revents & POLLOUT) != 0)
    return true;
  // The master reports POLLHUP as long as the port side is closed; that must not spin.
  if (nReady > 0)
    std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
  return false;
}

bool CPtyPair::Write(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  const auto* pNext = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t nLeft = bytes.size();
  while (nLeft > 0) {
    std::size_t nWritten = 0;
    switch (WriteSome(pNext, nLeft, nWritten)) {
      case EWrite::kWritten:
        pNext += nWritten;
        nLeft -= nWritten;
        break;
      case EWrite::kFull: {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
          return false;
        WaitWritable(std::min(std::chrono::ceil<std::chrono::milliseconds>(end - now),
                              std::chrono::milliseconds(100)));
        break;
      }
      case EWrite::kFailed:
        return false;
    }
  }
  return true;
}

std::unique_ptr<CPseudoTerminal> CreatePseudoTerminal(std::string& strWhy) {
  auto pPty = std::make_unique<CPtyPair>();
  if (!pPty->Open(strWhy))
    return nullptr;
  return pPty;
}
