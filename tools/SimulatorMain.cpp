// tallyscribe-sim: a simulated measuring device on a pseudo-terminal, for trying the logger
// without hardware. Prints the port to open, then sends frames until stopped.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/PosixError.h"
#include "platform/posix/RetryOnEintr.h"
#include "simulator/CDeviceSimulator.h"

namespace {

constexpr char kUsage[] =
    "usage: tallyscribe-sim [--rate FPS] [--count N] [--newline] [--link PATH]\n"
    "  --rate FPS   frames per second (default 106.67, the full line rate; 0 = unpaced)\n"
    "  --count N    stop after N frames\n"
    "  --newline    end each frame with '\\n' instead of '\\r'\n"
    "  --link PATH  also make PATH a symbolic link to the device\n"
    "Prints the device to open, then sends frames until SIGINT or SIGTERM.\n";

// How long the device stays after its last frame, so the reader can take what is queued:
// the port side loses unread bytes once the device side closes.
constexpr std::chrono::seconds kLinger{1};

struct COptions {
  double dRate = CDeviceSimulator::kLineRateFramesPerSecond;
  std::uint64_t nCount = 0;
  bool bNewline = false;
  std::string strLink;
};

bool ParseNumber(const char* psz, double& dValue) {
  char* pEnd = nullptr;
  errno = 0;
  dValue = std::strtod(psz, &pEnd);
  return errno == 0 && pEnd != psz && *pEnd == '\0' && dValue >= 0;
}

bool ParseCount(const char* psz, std::uint64_t& nValue) {
  char* pEnd = nullptr;
  errno = 0;
  const unsigned long long nRead = std::strtoull(psz, &pEnd, 10);
  if (errno != 0 || pEnd == psz || *pEnd != '\0' || *psz == '-' || nRead == 0)
    return false;
  nValue = nRead;
  return true;
}

// 0: parsed; 1: --help shown; 2: usage error.
int ParseOptions(int argc, char** argv, COptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view strArg = argv[i];
    const bool bHasValue = i + 1 < argc;
    if (strArg == "--help" || strArg == "-h") {
      std::fputs(kUsage, stdout);
      return 1;
    } else if (strArg == "--newline") {
      options.bNewline = true;
    } else if (strArg == "--rate" && bHasValue && ParseNumber(argv[i + 1], options.dRate)) {
      ++i;
    } else if (strArg == "--count" && bHasValue && ParseCount(argv[i + 1], options.nCount)) {
      ++i;
    } else if (strArg == "--link" && bHasValue && argv[i + 1][0] != '\0') {
      options.strLink = argv[++i];
    } else {
      std::fprintf(stderr, "tallyscribe-sim: bad argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }
  return 0;
}

// Points strLink at strTarget; an existing link is replaced in one step (rename).
bool MakeLink(const std::string& strLink, const std::string& strTarget) {
  const std::string strTemp = strLink + ".tmp-" + std::to_string(::getpid());
  (void)::unlink(strTemp.c_str());
  if (::symlink(strTarget.c_str(), strTemp.c_str()) != 0)
    return false;
  if (::rename(strTemp.c_str(), strLink.c_str()) != 0) {
    (void)::unlink(strTemp.c_str());
    return false;
  }
  return true;
}

// Removes the link only while it still points at this run's device.
void RemoveLink(const std::string& strLink, const std::string& strTarget) {
  char szTarget[4096] = {};
  const ssize_t nSize = ::readlink(strLink.c_str(), szTarget, sizeof szTarget - 1);
  if (nSize > 0 && std::string_view(szTarget, static_cast<std::size_t>(nSize)) == strTarget) {
    (void)::unlink(strLink.c_str());
  }
}

// Waits up to timeout for SIGINT or SIGTERM (blocked in every thread). true when one came.
bool WaitForSignal(const sigset_t& signals, std::chrono::milliseconds timeout) {
  const timespec wait{static_cast<time_t>(timeout.count() / 1000),
                      static_cast<long>(timeout.count() % 1000) * 1000000L};
  return RetryOnEintr([&] { return ::sigtimedwait(&signals, nullptr, &wait); }) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  if (const int nParsed = ParseOptions(argc, argv, options); nParsed != 0) {
    return nParsed == 1 ? 0 : 2;
  }

  // Blocked before the feeding thread starts, so only sigtimedwait below takes them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  CDeviceSimulator simulator(options.dRate, options.bNewline ? '\n' : '\r', options.nCount);
  std::string strWhy;
  if (!simulator.Start(strWhy)) {
    std::fprintf(stderr, "tallyscribe-sim: %s\n", strWhy.c_str());
    return 1;
  }
  const std::string strDevice = simulator.DevicePath();
  if (!options.strLink.empty() && !MakeLink(options.strLink, strDevice)) {
    const int nError = errno;
    strWhy = PosixError("cannot link " + options.strLink + " to " + strDevice, nError);
    std::fprintf(stderr, "tallyscribe-sim: %s\n", strWhy.c_str());
    return 1;
  }
  std::printf("%s\n", strDevice.c_str());
  std::fflush(stdout);

  bool bSignalled = false;
  while (!bSignalled && !simulator.IsDone()) {
    bSignalled = WaitForSignal(signals, std::chrono::milliseconds(50));
  }
  if (!bSignalled)
    (void)WaitForSignal(signals, kLinger);
  simulator.Stop();
  if (!options.strLink.empty())
    RemoveLink(options.strLink, strDevice);
  return 0;
}
