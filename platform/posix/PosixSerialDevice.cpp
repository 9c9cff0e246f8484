#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/SerialDevice.h"
#include "platform/posix/AccessHint.h"
#include "platform/posix/CPosixFd.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/RetryOnEintr.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kIntervalTimeout{20};   // longest gap between two bytes
constexpr milliseconds kTimeoutPerByte{9};     // total budget per byte asked for ...
constexpr milliseconds kTimeoutConstant{100};  // ... plus this
constexpr std::string_view kDeviceFolder = "/dev/";

// Errors after which the device will not answer through this descriptor again.
bool IsGoneError(int nError) {
  return nError == EIO || nError == ENXIO || nError == ENODEV;
}

EPortError ErrorKind(int nError) {
  switch (nError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return EPortError::kNotFound;
    case EACCES:
    case EPERM:
      return EPortError::kPermission;
    case EBUSY:
      return EPortError::kInUse;
    default:
      return EPortError::kOther;
  }
}

// "ttyUSB0" is a device in /dev/, "/dev/serial/by-id/..." is used as it is; nothing else.
bool MakeDevicePath(std::string_view strName, std::string& strPath, std::string& strWhy) {
  if (strName.empty()) {
    strWhy = "no port name given";
    return false;
  }
  if (!CheckPortNameLength(strName, strWhy))
    return false;
  if (strName.find('\0') != std::string_view::npos) {
    strWhy = "the port name holds a NUL byte";
    return false;
  }
  if (strName.front() == '/') {
    strPath = strName;
    return true;
  }
  if (strName.find('/') != std::string_view::npos) {
    strWhy = "\"" + std::string(strName) +
             "\" is not a port name: give a device name such as ttyUSB0 or an absolute path";
    return false;
  }
  strPath = std::string(kDeviceFolder) + std::string(strName);
  return true;
}

// 9600 8N1, RTS/CTS, raw bytes both ways, and every byte the device sends arrives once and
// unchanged. A fresh Linux tty has IXON on: the kernel would swallow XON and XOFF bytes and
// shift every later frame, so software flow control is off whatever the driver had. A byte
// with a framing error is passed as received (no INPCK, IGNPAR or PARMRK): dropping or
// marking it would shift the frames too, since they have no start marker. A break is no byte
// from the device and adds none (IGNBRK).
void SetLineSettings(termios& tio) {
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP | BRKINT | INLCR |
                   IGNCR | ICRNL | IUCLC | IMAXBEL);
  tio.c_iflag |= IGNBRK;
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | XCASE);
  // A blocking read() returns what is there once poll() saw data; 0 then only means hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
}

class CPosixSerialDevice final : public CSerialDevice {
 public:
  explicit CPosixSerialDevice(CPosixFd fd) : m_fd(std::move(fd)) {}
  ~CPosixSerialDevice() override {
    // A pseudo-terminal keeps its exclusive flag while the other side stays open: give it
    // back so the next open (ours, after a reconfiguration) is not refused.
    (void)::ioctl(m_fd.Get(), TIOCNXCL);
  }

  bool GetQueueSize(std::size_t& nBytes) override {
    nBytes = 0;
    if (m_bGone)
      return false;
    int nQueued = 0;
    const int nResult = RetryOnEintr([&] { return ::ioctl(m_fd.Get(), FIONREAD, &nQueued); });
    if (nResult != 0)
      return Fail(errno);
    nBytes = nQueued > 0 ? static_cast<std::size_t>(nQueued) : 0;
    return true;
  }

  bool Read(unsigned char* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    nRead = 0;
    if (m_bGone)
      return false;
    const auto totalEnd =
        steady_clock::now() + kTimeoutConstant + kTimeoutPerByte * static_cast<int>(nBytes);
    auto lastByte = steady_clock::now();
    while (nRead < nBytes) {
      const auto now = steady_clock::now();
      auto end = totalEnd;
      if (nRead > 0 && lastByte + kIntervalTimeout < end)
        end = lastByte + kIntervalTimeout;
      if (now >= end)
        return true;  // timed out: a short read, not a failure
      pollfd pfd{m_fd.Get(), POLLIN, 0};
      const int nReady = RetryOnEintr([&] {
        return ::poll(&pfd, 1,
                      static_cast<int>(std::chrono::ceil<milliseconds>(end - now).count()));
      });
      if (nReady < 0)
        return Fail(errno);
      if (nReady == 0)
        continue;
      if ((pfd.revents & POLLIN) == 0) {
        // POLLHUP or POLLERR with nothing left to read: the other side is gone.
        m_bGone = (pfd.revents & (POLLHUP | POLLERR)) != 0;
        return false;
      }
      const ssize_t nGot =
          RetryOnEintr([&] { return ::read(m_fd.Get(), pBuffer + nRead, nBytes - nRead); });
      if (nGot > 0) {
        nRead += static_cast<std::size_t>(nGot);
        lastByte = steady_clock::now();
      } else if (nGot == 0) {
        m_bGone = true;  // end of file on a terminal: it was hung up
        return false;
      } else if (errno != EAGAIN) {
        return Fail(errno);
      }
    }
    return true;
  }

  bool IsGone() const override { return m_bGone; }

  bool ApplyLineSettings() override {
    termios tio{};
    if (m_bGone || ::tcgetattr(m_fd.Get(), &tio) != 0)
      return false;
    SetLineSettings(tio);
    // TCSANOW: TCSAFLUSH would drop what the port holds.
    return RetryOnEintr([&] { return ::tcsetattr(m_fd.Get(), TCSANOW, &tio); }) == 0;
  }

 private:
  bool Fail(int nError) {
    if (IsGoneError(nError))
      m_bGone = true;
    return false;
  }

  CPosixFd m_fd;
  bool m_bGone = false;
};

class CPosixSerialPortOpener final : public CSerialPortOpener {
 public:
  std::unique_ptr<CSerialDevice> Open(std::string_view strName, std::string& strWhy,
                                      EPortError& eError) override {
    strWhy.clear();
    eError = EPortError::kOther;
    std::string strPath;
    if (!MakeDevicePath(strName, strPath, strWhy))
      return nullptr;

    CPosixFd fd(RetryOnEintr(
        [&] { return ::open(strPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.IsOpen()) {
      const int nError = errno;
      const bool bNoAccess = nError == EACCES || nError == EPERM;
      strWhy = "cannot open " + strPath + ": " +
               (bNoAccess ? DescribeNoAccess(strPath) : PosixPortErrorText(nError));
      eError = ErrorKind(nError);
      return nullptr;
    }
    termios tio{};
    if (!::isatty(fd.Get()) || ::tcgetattr(fd.Get(), &tio) != 0) {
      strWhy = strPath + ": " + PosixPortErrorText(errno);
      return nullptr;
    }
    // Non-blocking only for the open itself (no wait for carrier); reads wait in poll().
    const int nFlags = ::fcntl(fd.Get(), F_GETFL);
    if (nFlags < 0 || ::fcntl(fd.Get(), F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
      strWhy = "cannot configure " + strPath + ": " + PosixPortErrorText(errno);
      return nullptr;
    }
    const int nLock = RetryOnEintr([&] { return ::flock(fd.Get(), LOCK_EX | LOCK_NB); });
    // Only a lock held by someone else refuses the port; a device that cannot be locked at
    // all still gets TIOCEXCL.
    if (nLock != 0 && errno == EWOULDBLOCK) {
      strWhy = strPath + " is in use by another program";
      eError = EPortError::kInUse;
      return nullptr;
    }
    (void)::ioctl(fd.Get(), TIOCEXCL);  // root is exempt from it: the flock is what counts
    const int nFd = fd.Get();
    // From here the device owns the descriptor, so a failure also drops exclusive mode.
    auto pDevice = std::make_unique<CPosixSerialDevice>(std::move(fd));

    SetLineSettings(tio);
    const int nSet = RetryOnEintr([&] { return ::tcsetattr(nFd, TCSANOW, &tio); });
    if (nSet != 0) {
      strWhy = "cannot set the line settings of " + strPath + ": " + PosixPortErrorText(errno);
      return nullptr;
    }
    // What the port held before this open (a driver that buffers while closed, a
    // pseudo-terminal written to before) is no frame of ours: frames have no start marker, so
    // a stray byte would shift every frame after it. It cannot fail on a terminal that the
    // calls above accepted; a port that hangs up meanwhile shows at the first read.
    (void)RetryOnEintr([&] { return ::tcflush(nFd, TCIFLUSH); });
    int nBits = TIOCM_DTR;
    (void)::ioctl(nFd, TIOCMBIS, &nBits);  // pseudo-terminals have no modem lines
    eError = EPortError::kNone;
    return pDevice;
  }
};

}  // namespace

std::unique_ptr<CSerialPortOpener> CreateSerialPortOpener() {
  return std::make_unique<CPosixSerialPortOpener>();
}
