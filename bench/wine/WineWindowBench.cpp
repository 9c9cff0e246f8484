// The host side of the Win32 window's benchmark under Wine (wine_window_bench.sh starts Wine
// and the window): feeds the device side of the port at the full line rate for a fixed time,
// counts the records in the day folder and reads the CPU of the Wine processes named on the
// command line from /proc. Prints a Markdown report on stdout; see docs/performance.md.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/endtoend/BenchCommon.h"
#include "bench/endtoend/CRecordWatcher.h"
#include "simulator/CDeviceSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kLineRate = CDeviceSimulator::kLineRateFramesPerSecond;
constexpr std::size_t kRecordBytes = 34;

// A Wine process of the run, by its pid; the CPU is read from /proc while it runs.
struct CWatched {
  std::string strName;
  int nPid = -1;
  double dCpuBefore = -1;
  double dCpuAfter = -1;

  double Cpu() const { return dCpuAfter - dCpuBefore; }
};

struct COptions {
  std::string strDevice;
  std::string strFolder;
  double dSeconds = 60;
  std::string strNote;
  std::vector<CWatched> processes;
};

// The device side of the port (a pseudo-terminal), written with blocking writes: a device at
// the line rate cannot be held back for long, so a write that waits shows in the pacing.
class CDevice {
 public:
  ~CDevice() {
    if (m_hFile >= 0)
      ::close(m_hFile);
  }
  bool Open(const std::string& strPath) {
    m_hFile = ::open(strPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return m_hFile >= 0;
  }
  bool Write(std::uint64_t nIndex) {
    const SerialFrame frame = CDeviceSimulator::MakeFrame(nIndex);
    std::size_t nDone = 0;
    while (nDone < frame.abBytes.size()) {
      const ssize_t nWritten =
          ::write(m_hFile, frame.abBytes.data() + nDone, frame.abBytes.size() - nDone);
      if (nWritten < 0 && errno == EINTR)
        continue;
      if (nWritten <= 0)
        return false;
      nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
  }

 private:
  int m_hFile = -1;
};

// Whole records (34 bytes ending in CR LF) and the bytes of the folder's day files.
void CountRecords(const std::string& strFolder, std::uint64_t& nWhole, std::uint64_t& nBytes) {
  nWhole = 0;
  nBytes = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder, error)) {
    // The seals beside the day files are not records.
    if (entry.path().extension() != ".CSV")
      continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::string strRecord(kRecordBytes, '\0');
    while (file.read(strRecord.data(), kRecordBytes)) {
      nBytes += kRecordBytes;
      if (strRecord[kRecordBytes - 2] == '\r' && strRecord[kRecordBytes - 1] == '\n')
        ++nWhole;
    }
    nBytes += static_cast<std::uint64_t>(file.gcount());
  }
}

bool ParseOptions(int argc, char** argv, COptions& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string strArg = argv[i];
    const std::string strValue = argv[i + 1];
    if (strArg == "--device") {
      options.strDevice = strValue;
    } else if (strArg == "--folder") {
      options.strFolder = strValue;
    } else if (strArg == "--seconds") {
      options.dSeconds = std::atof(strValue.c_str());
    } else if (strArg == "--note") {
      options.strNote = strValue;
    } else if (strArg == "--process") {
      const std::size_t nEquals = strValue.rfind('=');
      if (nEquals == std::string::npos)
        return false;
      CWatched watched;
      watched.strName = strValue.substr(0, nEquals);
      watched.nPid = std::atoi(strValue.c_str() + nEquals + 1);
      if (watched.nPid <= 0)
        return false;
      options.processes.push_back(watched);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.strDevice.empty() && !options.strFolder.empty() &&
         options.dSeconds > 0 && !options.processes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: ts_wine_window_bench --device PATH --folder DIR --process NAME=PID...\n"
                 "         [--seconds S (60)] [--note TEXT]\n"
                 "  the first --process is the program that stores the lines\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string strLoadBefore = LoadAverage();

  CDevice device;
  CRecordWatcher watcher(options.strFolder);
  if (!device.Open(options.strDevice) || !watcher.Start()) {
    std::fprintf(stderr, "ts_wine_window_bench: cannot open %s or watch %s\n",
                 options.strDevice.c_str(), options.strFolder.c_str());
    return 1;
  }

  // Frames go in one at a time until one is stored, so start-up is over. Wine takes longer
  // than a native start, hence the minute. The window discards what its port held when it
  // opened it: a frame is gone, or stored within a pass, so each gets a second before the
  // next and none is still on its way at the end.
  std::uint64_t nFrame = 0;
  const bool bStarted = WaitUntil(
      [&] {
        if (!device.Write(nFrame++))
          return false;
        return WaitUntil([&] { return watcher.Records() > 0; }, milliseconds(1000));
      },
      milliseconds(60000));
  const std::uint64_t nWarmUp = nFrame;
  if (!bStarted) {
    std::fprintf(stderr, "ts_wine_window_bench: the window stored nothing (%llu of %llu)\n",
                 static_cast<unsigned long long>(watcher.Records()),
                 static_cast<unsigned long long>(nWarmUp));
    return 1;
  }

  const auto nFrames = static_cast<std::uint64_t>(std::llround(kLineRate * options.dSeconds));
  const std::uint64_t nStoredBefore = watcher.Records();
  for (CWatched& watched : options.processes)
    watched.dCpuBefore = CpuSecondsOf(watched.nPid);
  // The program's threads apart: the window's (the main thread) and the worker's.
  const int nProgram = options.processes.front().nPid;
  std::vector<CWatched> threads;
  for (const int nTid : ThreadsOf(nProgram)) {
    CWatched thread;
    thread.strName = nTid == nProgram ? "main thread" : "thread " + std::to_string(nTid);
    thread.nPid = nTid;
    thread.dCpuBefore = CpuSecondsOfThread(nProgram, nTid);
    threads.push_back(thread);
  }
  const auto start = Clock::now();
  const std::chrono::duration<double> period(1.0 / kLineRate);
  Clock::duration lateMost{};
  for (std::uint64_t n = 0; n < nFrames; ++n) {
    const auto due =
        start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(n));
    std::this_thread::sleep_until(due);
    lateMost = std::max(lateMost, Clock::now() - due);
    if (!device.Write(nWarmUp + n)) {
      std::fprintf(stderr, "ts_wine_window_bench: the port did not take the frames\n");
      return 1;
    }
  }
  (void)WaitUntil([&] { return watcher.Records() >= nStoredBefore + nFrames; },
                  milliseconds(20000));
  for (CWatched& watched : options.processes)
    watched.dCpuAfter = CpuSecondsOf(watched.nPid);
  for (CWatched& thread : threads)
    thread.dCpuAfter = CpuSecondsOfThread(nProgram, thread.nPid);
  const double dWall = std::chrono::duration<double>(Clock::now() - start).count();
  const long nPeakKb = PeakMemoryKbOf(options.processes.front().nPid);
  watcher.Stop();
  const std::uint64_t nStored = watcher.Records() - nStoredBefore;
  std::uint64_t nWhole = 0, nBytes = 0;
  CountRecords(options.strFolder, nWhole, nBytes);

  const bool bAllStored = nStored == nFrames && nWhole * kRecordBytes == nBytes;
  std::printf("Machine: %s; load average %s before the run, %s after it\n\n", Machine().c_str(),
              strLoadBefore.c_str(), LoadAverage().c_str());
  if (!options.strNote.empty())
    std::printf("%s\n\n", options.strNote.c_str());
  std::printf(
      "Full line rate (%.2f frames/s) for %.0f s, CPU of the fed interval (start-up "
      "excluded, %.2f s of wall time):\n\n",
      kLineRate, options.dSeconds, dWall);
  std::printf(
      "Frames sent: %llu; lines stored: %llu%s; the day folder holds %llu whole "
      "records in %llu bytes (%llu frames of the start-up before them); peak memory of "
      "%s: %ld kB (VmHWM); a frame left at most %.1f ms after its time\n\n",
      static_cast<unsigned long long>(nFrames), static_cast<unsigned long long>(nStored),
      bAllStored ? "" : " (LOST FRAMES)", static_cast<unsigned long long>(nWhole),
      static_cast<unsigned long long>(nBytes), static_cast<unsigned long long>(nWarmUp),
      options.processes.front().strName.c_str(), nPeakKb,
      std::chrono::duration<double, std::milli>(lateMost).count());

  std::printf("| process | CPU time | CPU per line | share of a core |\n");
  std::printf("|---|---|---|---|\n");
  const double dLines = static_cast<double>(std::max<std::uint64_t>(nStored, 1));
  bool bReadable = true;
  for (const CWatched& watched : options.processes) {
    if (watched.dCpuBefore < 0 || watched.dCpuAfter < 0) {
      std::printf("| %s (pid %d) | ended or unreadable | - | - |\n", watched.strName.c_str(),
                  watched.nPid);
      bReadable = bReadable && &watched != &options.processes.front();
      continue;
    }
    std::printf("| %s | %.3f s | %.1f µs | %.2f %% |\n", watched.strName.c_str(), watched.Cpu(),
                watched.Cpu() / dLines * 1e6, watched.Cpu() / dWall * 100);
    if (&watched != &options.processes.front())
      continue;
    for (const CWatched& thread : threads) {
      if (thread.dCpuBefore >= 0 && thread.dCpuAfter >= 0 && thread.Cpu() > 0)
        std::printf("| &nbsp;&nbsp;its %s | %.3f s | %.1f µs | %.2f %% |\n", thread.strName.c_str(),
                    thread.Cpu(), thread.Cpu() / dLines * 1e6, thread.Cpu() / dWall * 100);
    }
  }
  // The program and the server it asks for every file, port and window call: the cost of the
  // window under Wine. Wine's other services are listed above, not added.
  if (options.processes.size() > 1 && options.processes[1].dCpuAfter >= 0 &&
      options.processes[0].dCpuAfter >= 0) {
    const double dBoth = options.processes[0].Cpu() + options.processes[1].Cpu();
    std::printf("| **%s + %s** | %.3f s | %.1f µs | %.2f %% |\n",
                options.processes[0].strName.c_str(), options.processes[1].strName.c_str(), dBoth,
                dBoth / dLines * 1e6, dBoth / dWall * 100);
  }
  std::printf("\n");
  return bAllStored && bReadable ? 0 : 1;
}
