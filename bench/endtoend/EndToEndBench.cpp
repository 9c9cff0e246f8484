// End-to-end benchmark: a simulated device at the full line rate into the real
// `tallyscribe --headless`, then at stepped rates, then the same frames through socat | ts.
// Prints a Markdown report on stdout; see docs/performance.md.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/endtoend/BenchCommon.h"
#include "bench/endtoend/CBenchProcess.h"
#include "bench/endtoend/CPipeReader.h"
#include "bench/endtoend/CRecordWatcher.h"
#include "platform/posix/CPtyPair.h"
#include "simulator/CDeviceSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kLineRate = CDeviceSimulator::kLineRateFramesPerSecond;
constexpr std::size_t kRecordBytes = 34;
// The serial driver's input buffer: a device without flow control loses bytes beyond it.
constexpr std::uint64_t kDriverBufferBytes = 4095;

struct COptions {
  double dSeconds = 60;
  double dStepSeconds = 5;
  bool bLineRateOnly = false;
  std::string strLoad;  // what else ran on the machine, for the report
  std::vector<double> steps = {2, 5, 10, 15, 20, 25, 30, 35, 40, 50};
};

std::string FrameBytes(std::uint64_t nFirst, std::uint64_t nCount, unsigned char byLast) {
  std::string strBytes;
  strBytes.reserve(nCount * kFrameSize);
  for (std::uint64_t n = nFirst; n < nFirst + nCount; ++n) {
    const SerialFrame frame = CDeviceSimulator::MakeFrame(n, byLast);
    strBytes.append(frame.abBytes.begin(), frame.abBytes.end());
  }
  return strBytes;
}

// The day files' records: how many, and how many of them are not whole.
struct CDayFiles {
  std::uint64_t nRecords = 0;
  std::uint64_t nBad = 0;
};

CDayFiles ReadDayFiles(const std::string& strFolder) {
  CDayFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() != ".CSV")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string strData((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    files.nBad += strData.size() % kRecordBytes != 0 ? 1 : 0;
    for (std::size_t nAt = 0; nAt + kRecordBytes <= strData.size(); nAt += kRecordBytes) {
      ++files.nRecords;
      files.nBad += strData.compare(nAt + 32, 2, "\r\n") != 0 ? 1 : 0;
    }
  }
  return files;
}

// One `tallyscribe --headless` on a pseudo-terminal of its own, writing into a scratch
// folder, with its records watched as they land.
class CLoggerRun {
 public:
  CLoggerRun() : m_stdout(false), m_stderr(true), m_watcher(m_scratch.Path() + "/out") {}

  bool Start(std::string& strWhy) {
    std::filesystem::create_directories(m_scratch.Path() + "/out");
    std::filesystem::create_directories(m_scratch.Path() + "/data");
    if (!m_pty.Open(strWhy))
      return false;
    if (!m_stdout.Open() || !m_stderr.Open()) {
      strWhy = "no pipe";
      return false;
    }
    const std::vector<std::string> argv = {TALLYSCRIBE_EXE, "--headless",
                                           "--port",        m_pty.SlavePath(),
                                           "--folder",      m_scratch.Path() + "/out"};
    if (!m_process.Start(argv, {{"XDG_DATA_HOME", m_scratch.Path() + "/data"}}, -1,
                         m_stdout.WriteEnd(), m_stderr.WriteEnd())) {
      strWhy = "cannot start " TALLYSCRIBE_EXE;
      return false;
    }
    m_stdout.StartReading();
    m_stderr.StartReading();
    if (!m_stderr.WaitForText("tallyscribe: logging to", milliseconds(20000))) {
      strWhy = "the logger did not start: " + m_stderr.Text();
      return false;
    }
    if (!m_watcher.Start()) {
      strWhy = "no inotify watch";
      return false;
    }
    return true;
  }

  CPtyPair& Device() { return m_pty; }
  double CpuSecondsNow() const { return m_process.CpuSecondsNow(); }
  std::uint64_t Stored() const { return m_watcher.Records(); }
  bool WaitStored(std::uint64_t nRecords) {
    return WaitUntil([&] { return Stored() >= nRecords; }, milliseconds(20000));
  }

  // Stops the logger (SIGTERM) and collects what it used and what it stored.
  void Stop() {
    m_nPeakKb = m_process.PeakMemoryKb();
    m_process.Signal(SIGTERM);
    (void)m_process.Wait(m_use);
    m_stdout.Join();
    m_stderr.Join();
    m_watcher.Stop();
    m_files = ReadDayFiles(m_scratch.Path() + "/out");
  }

  const CProcessUse& Use() const { return m_use; }
  long PeakKb() const { return m_nPeakKb; }
  std::uint64_t StdoutLines() const { return m_stdout.Lines(); }
  const CDayFiles& Files() const { return m_files; }
  std::vector<CRecordWatcher::TimePoint> Arrivals() const { return m_watcher.Arrivals(); }

 private:
  CScratchDir m_scratch;
  CPtyPair m_pty;
  CPipeReader m_stdout;
  CPipeReader m_stderr;
  CRecordWatcher m_watcher;
  CBenchProcess m_process;
  CProcessUse m_use;
  long m_nPeakKb = -1;
  CDayFiles m_files;
};

double Percentile(std::vector<double> values, double dFraction) {
  if (values.empty())
    return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t nAt =
      static_cast<std::size_t>(dFraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(nAt, values.size() - 1)];
}

// Sends frames one at a time at their paced moments and notes when each one's last byte went
// into the device.
bool SendPaced(CPtyPair& pty, std::uint64_t nFrames, double dRate, unsigned char byLast,
               std::vector<Clock::time_point>* pSent) {
  const std::chrono::duration<double> period(1.0 / dRate);
  const auto start = Clock::now() + milliseconds(20);
  for (std::uint64_t n = 0; n < nFrames; ++n) {
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(n)));
    if (!pty.Write(FrameBytes(n, 1, byLast)))
      return false;
    if (pSent != nullptr)
      pSent->push_back(Clock::now());
  }
  return true;
}

struct CLineRateResult {
  std::uint64_t nSent = 0;
  std::uint64_t nRecords = 0;
  std::uint64_t nBadRecords = 0;
  std::uint64_t nStdoutLines = 0;
  double dCpuSeconds = 0;
  double dFedCpuSeconds = 0;  // from the first frame to the last record, start and stop left out
  CProcessUse use;
  long nPeakKb = 0;
  double dMedianMs = 0;
  double dP99Ms = 0;
  double dMaxMs = 0;
};

bool RunLineRate(const COptions& options, CLineRateResult& result, std::string& strWhy) {
  CLoggerRun run;
  if (!run.Start(strWhy))
    return false;
  const auto nFrames = static_cast<std::uint64_t>(std::llround(kLineRate * options.dSeconds));
  std::vector<Clock::time_point> sent;
  sent.reserve(nFrames);
  const double dCpuBefore = run.CpuSecondsNow();
  if (!SendPaced(run.Device(), nFrames, kLineRate, CDeviceSimulator::kDefaultLastByte, &sent)) {
    strWhy = "the device did not take the frames";
    return false;
  }
  (void)run.WaitStored(nFrames);
  result.dFedCpuSeconds = run.CpuSecondsNow() - dCpuBefore;
  run.Stop();
  result.use = run.Use();

  result.nSent = nFrames;
  result.nRecords = run.Files().nRecords;
  result.nBadRecords = run.Files().nBad;
  result.nStdoutLines = run.StdoutLines();
  result.dCpuSeconds = run.Use().dCpuSeconds;
  result.nPeakKb = run.PeakKb();
  const std::vector<Clock::time_point> arrivals = run.Arrivals();
  std::vector<double> delays;
  for (std::size_t i = 0; i < std::min(arrivals.size(), sent.size()); ++i)
    delays.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - sent[i]).count());
  result.dMedianMs = Percentile(delays, 0.5);
  result.dP99Ms = Percentile(delays, 0.99);
  result.dMaxMs = delays.empty() ? NAN : *std::max_element(delays.begin(), delays.end());
  return true;
}

struct CStepResult {
  double dMultiple = 0;  // 0: unpaced
  std::uint64_t nSent = 0;
  std::uint64_t nStored = 0;
  std::uint64_t nStdoutLines = 0;
  std::uint64_t nBad = 0;
  std::uint64_t nMaxBacklog = 0;  // frames sent but not yet on disk, at worst
  bool bHeldBack = false;         // the device had to wait for room
  double dSeconds = 0;
  double dCpuSeconds = 0;

  bool NoLoss() const {
    return nStored == nSent && nStdoutLines == nSent && nBad == 0 && !bHeldBack &&
           nMaxBacklog * kFrameSize <= kDriverBufferBytes;
  }
};

// Sends at dMultiple times the line rate (0: as fast as the device side takes them) for
// dSeconds, in batches of the frames due, and watches how far the disk falls behind.
bool RunStep(double dMultiple, double dSeconds, CStepResult& result, std::string& strWhy) {
  CLoggerRun run;
  if (!run.Start(strWhy))
    return false;
  result.dMultiple = dMultiple;
  const bool bPaced = dMultiple > 0;
  const double dRate = dMultiple * kLineRate;
  const auto nFrames = bPaced ? static_cast<std::uint64_t>(std::llround(dRate * dSeconds)) : 0;
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
  std::string strPending;
  std::uint64_t nSent = 0;
  for (;;) {
    const auto now = Clock::now();
    if (strPending.empty()) {
      std::uint64_t nDue;
      if (bPaced) {
        const double dElapsed = std::chrono::duration<double>(now - start).count();
        nDue = std::min(nFrames, static_cast<std::uint64_t>(dElapsed * dRate) + 1);
      } else {
        nDue = now < end ? nSent + 64 : nSent;
      }
      if (nDue == nSent && (bPaced ? nSent == nFrames : now >= end))
        break;
      strPending = FrameBytes(nSent, nDue - nSent, CDeviceSimulator::kDefaultLastByte);
      nSent = nDue;
    }
    std::size_t nWritten = 0;
    const auto eWrite = run.Device().WriteSome(
        reinterpret_cast<const unsigned char*>(strPending.data()), strPending.size(), nWritten);
    if (eWrite == CPtyPair::EWrite::kFailed) {
      strWhy = "the device side failed";
      return false;
    }
    strPending.erase(0, nWritten);
    const std::uint64_t nOnDisk = run.Stored();
    const std::uint64_t nInDevice = nSent - strPending.size() / kFrameSize;
    result.nMaxBacklog = std::max(result.nMaxBacklog, nInDevice - std::min(nInDevice, nOnDisk));
    if (!strPending.empty()) {
      result.bHeldBack = true;
      (void)run.Device().WaitWritable(milliseconds(1));
    } else if (bPaced) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  (void)run.WaitStored(nSent);
  result.dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.Stop();
  result.nSent = nSent;
  result.nStored = run.Files().nRecords;
  result.nBad = run.Files().nBad;
  result.nStdoutLines = run.StdoutLines();
  result.dCpuSeconds = run.Use().dCpuSeconds;
  return true;
}

struct CPipelineResult {
  std::uint64_t nSent = 0;
  std::uint64_t nLines = 0;
  double dSocatCpu = 0;
  double dTsCpu = 0;
  CProcessUse socat;
  CProcessUse ts;
};

// The same frames, ending in a line feed, through `socat -u PORT STDOUT | ts > file`.
bool RunSocatTs(const COptions& options, CPipelineResult& result, std::string& strWhy) {
  CScratchDir scratch;
  CPtyPair pty;
  if (!pty.Open(strWhy))
    return false;
  int ahPipe[2];
  if (::pipe2(ahPipe, O_CLOEXEC) != 0) {
    strWhy = "no pipe";
    return false;
  }
  const std::string strOut = scratch.Path() + "/log.txt";
  const int hOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  CBenchProcess socat;
  CBenchProcess ts;
  const bool bStarted =
      socat.Start({"socat", "-u", pty.SlavePath(), "STDOUT"}, {}, -1, ahPipe[1], -1) &&
      ts.Start({"ts", "%Y/%m/%d %H:%M:%S"}, {}, ahPipe[0], hOut, -1);
  ::close(ahPipe[0]);
  ::close(ahPipe[1]);
  ::close(hOut);
  if (!bStarted) {
    strWhy = "cannot start socat or ts";
    return false;
  }
  result.nSent = static_cast<std::uint64_t>(std::llround(kLineRate * options.dSeconds));
  if (!SendPaced(pty, result.nSent, kLineRate, '\n', nullptr)) {
    strWhy = "the device did not take the frames";
    return false;
  }
  // socat reads at once; the pause only keeps the last bytes from being lost with the unplug.
  std::this_thread::sleep_for(milliseconds(1000));
  pty.CloseMaster();
  if (socat.Wait(result.socat))
    result.dSocatCpu = result.socat.dCpuSeconds;
  if (ts.Wait(result.ts))
    result.dTsCpu = result.ts.dCpuSeconds;
  std::ifstream in(strOut, std::ios::binary);
  result.nLines = static_cast<std::uint64_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  return true;
}

bool ParseOptions(int argc, char** argv, COptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg == "--seconds" && i + 1 < argc) {
      options.dSeconds = std::atof(argv[++i]);
    } else if (strArg == "--step-seconds" && i + 1 < argc) {
      options.dStepSeconds = std::atof(argv[++i]);
    } else if (strArg == "--line-rate-only") {
      options.bLineRateOnly = true;
    } else if (strArg == "--load" && i + 1 < argc) {
      options.strLoad = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: ts_endtoend_bench [--seconds S (60)] [--step-seconds S (5)] "
                   "[--line-rate-only] [--load WHAT-ELSE-RUNS]\n");
      return false;
    }
  }
  return options.dSeconds > 0 && options.dStepSeconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  if (!ParseOptions(argc, argv, options))
    return 2;
  ::signal(SIGPIPE, SIG_IGN);
  std::string strWhy;
  const std::string strLoadBefore = LoadAverage();

  std::fprintf(stderr, "line rate for %.0f s ...\n", options.dSeconds);
  CLineRateResult line;
  if (!RunLineRate(options, line, strWhy)) {
    std::fprintf(stderr, "ts_endtoend_bench: %s\n", strWhy.c_str());
    return 1;
  }
  std::fprintf(stderr, "socat | ts for %.0f s ...\n", options.dSeconds);
  CPipelineResult pipeline;
  if (!RunSocatTs(options, pipeline, strWhy)) {
    std::fprintf(stderr, "ts_endtoend_bench: %s\n", strWhy.c_str());
    return 1;
  }
  std::vector<CStepResult> steps;
  std::vector<double> multiples = options.steps;
  multiples.push_back(0);
  if (options.bLineRateOnly)
    multiples.clear();
  for (const double dMultiple : multiples) {
    std::fprintf(stderr, "rate %gx for %.0f s ...\n", dMultiple, options.dStepSeconds);
    CStepResult step;
    if (!RunStep(dMultiple, options.dStepSeconds, step, strWhy)) {
      std::fprintf(stderr, "ts_endtoend_bench: %s\n", strWhy.c_str());
      return 1;
    }
    steps.push_back(step);
  }

  const double dPerLine =
      line.dCpuSeconds / static_cast<double>(std::max<std::uint64_t>(line.nRecords, 1));
  const double dPipeCpu = pipeline.dSocatCpu + pipeline.dTsCpu;
  const double dPipePerLine =
      dPipeCpu / static_cast<double>(std::max<std::uint64_t>(pipeline.nLines, 1));
  std::printf("Machine: %s; load average %s before the run, %s after it\n\n", Machine().c_str(),
              strLoadBefore.c_str(), LoadAverage().c_str());
  if (!options.strLoad.empty())
    std::printf("Load during the run: %s\n\n", options.strLoad.c_str());
  std::printf("Full line rate (%.2f frames/s) for %.0f s:\n\n", kLineRate, options.dSeconds);
  std::printf("| reader | frames sent | lines stored | CPU time | CPU per line | peak memory |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf(
      "| tallyscribe --headless | %llu | %llu records in the day file, %llu on stdout%s "
      "| %.3f s | %.1f µs | %ld kB (VmHWM) |\n",
      static_cast<unsigned long long>(line.nSent), static_cast<unsigned long long>(line.nRecords),
      static_cast<unsigned long long>(line.nStdoutLines),
      line.nBadRecords != 0                                            ? " (TORN RECORDS)"
      : line.nRecords != line.nSent || line.nStdoutLines != line.nSent ? " (LOST FRAMES)"
                                                                       : "",
      line.dCpuSeconds, dPerLine * 1e6, line.nPeakKb);
  std::printf(
      "| socat -u PORT STDOUT \\| ts | %llu | %llu lines | %.3f s (socat %.3f + ts %.3f) "
      "| %.1f µs | - |\n\n",
      static_cast<unsigned long long>(pipeline.nSent),
      static_cast<unsigned long long>(pipeline.nLines), dPipeCpu, pipeline.dSocatCpu,
      pipeline.dTsCpu, dPipePerLine * 1e6);
  std::printf("CPU per line, tallyscribe / (socat + ts): %.2f\n\n", dPerLine / dPipePerLine);
  std::printf(
      "tallyscribe from the first frame to the last record (start-up and stop left out): "
      "%.3f s, %.1f µs per line\n\n",
      line.dFedCpuSeconds,
      line.dFedCpuSeconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(line.nRecords, 1)));
  const auto printUse = [](const char* pszWho, const CProcessUse& use) {
    std::printf("| %s | %.3f s | %.3f s | %ld | %ld | %ld | %ld |\n", pszWho, use.dUserSeconds,
                use.dSystemSeconds, use.nVoluntarySwitches, use.nInvoluntarySwitches,
                use.nMinorFaults, use.nMajorFaults);
  };
  std::printf(
      "| process | user | system | voluntary switches | involuntary switches | minor faults "
      "| major faults |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  printUse("tallyscribe --headless", line.use);
  printUse("socat", pipeline.socat);
  printUse("ts", pipeline.ts);
  std::printf("\n");
  std::printf(
      "Delay from a frame's last byte to its record on disk: median %.1f ms, "
      "99th percentile %.1f ms, max %.1f ms\n\n",
      line.dMedianMs, line.dP99Ms, line.dMaxMs);

  const bool bLineRateOk = line.nRecords == line.nSent && line.nStdoutLines == line.nSent &&
                           line.nBadRecords == 0 && pipeline.nLines == pipeline.nSent;
  if (steps.empty())
    return bLineRateOk ? 0 : 1;
  std::printf(
      "Raised rates, %.0f s each (loss-free: every frame stored, the device never held "
      "back, and never more than %llu bytes waiting in the port):\n\n",
      options.dStepSeconds, static_cast<unsigned long long>(kDriverBufferBytes));
  std::printf(
      "| rate | frames/s | frames sent | records stored | stdout lines | most waiting | "
      "CPU per line | loss-free |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  double dBest = 1;
  bool bAllBelowPassed = true;
  for (const CStepResult& step : steps) {
    const double dFps = static_cast<double>(step.nSent) / step.dSeconds;
    const std::string strRate =
        step.dMultiple > 0 ? std::to_string(static_cast<int>(step.dMultiple)) + "x"
                           : "unpaced (" + std::to_string(dFps / kLineRate).substr(0, 4) + "x)";
    std::printf(
        "| %s | %.0f | %llu | %llu | %llu | %llu frames | %.1f µs | %s |\n", strRate.c_str(),
        step.dMultiple > 0 ? step.dMultiple * kLineRate : dFps,
        static_cast<unsigned long long>(step.nSent), static_cast<unsigned long long>(step.nStored),
        static_cast<unsigned long long>(step.nStdoutLines),
        static_cast<unsigned long long>(step.nMaxBacklog),
        step.dCpuSeconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(step.nStored, 1)),
        step.dMultiple == 0
            ? (step.nStored == step.nSent ? "all stored, device held back" : "LOST FRAMES")
            : (step.NoLoss() ? "yes" : "no"));
    if (step.dMultiple > 0) {
      bAllBelowPassed = bAllBelowPassed && step.NoLoss();
      if (bAllBelowPassed)
        dBest = step.dMultiple;
    }
  }
  std::printf("\nHighest rate with zero loss: %gx the line rate (%.0f frames/s)\n", dBest,
              dBest * kLineRate);
  return bLineRateOk ? 0 : 1;
}
