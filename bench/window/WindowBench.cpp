// Window benchmark: the real window fed by a device at the full line rate for a fixed time,
// beside `tallyscribe --headless` fed the same way in the same run. Prints a Markdown report
// on stdout; see docs/performance.md.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// Sets both the pace of the frames and, times the seconds asked for, how many are sent.
constexpr double kLineRate = CDeviceSimulator::kLineRateFramesPerSecond;

enum class EReader { kHeadless, kWindowXvfb, kWindowOffscreen };

struct COptions {
  double dSeconds = 60;
  // Headless comes first because main compares the later rows with the front one.
  std::vector<EReader> readers = {EReader::kHeadless, EReader::kWindowXvfb,
                                  EReader::kWindowOffscreen};
};

const char* ReaderName(EReader eReader) {
  switch (eReader) {
    case EReader::kHeadless:
      return "tallyscribe --headless";
    case EReader::kWindowXvfb:
      return "tallyscribe (window, Xvfb)";
    case EReader::kWindowOffscreen:
      return "tallyscribe (window, offscreen)";
  }
  return "";
}

std::string Frame(std::uint64_t nIndex) {
  const SerialFrame frame = CDeviceSimulator::MakeFrame(nIndex);
  return std::string(frame.abBytes.begin(), frame.abBytes.end());
}

// An X server of its own for the window, on the first free display.
class CXvfb {
 public:
  CXvfb() : m_display(true) {}
  // Also runs when Start was never called, as with --only headless, so both calls must cope with a
  // process that was not started.
  ~CXvfb() {
    m_process.Signal(SIGTERM);
    CProcessUse ignored;
    (void)m_process.Wait(ignored);
  }

  bool Start(std::string& strWhy) {
    if (!m_display.Open()) {
      strWhy = "no pipe";
      return false;
    }
    // -displayfd writes the display number it chose to that descriptor (stdout here).
    if (!m_process.Start(
            {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, -1,
            m_display.WriteEnd(), -1)) {
      strWhy = "cannot start Xvfb";
      return false;
    }
    m_display.StartReading();
    // Waits for a line rather than for the first bytes, so that a number of several digits is not
    // read half written.
    if (!WaitUntil([&] { return m_display.Lines() > 0; }, milliseconds(20000))) {
      strWhy = "Xvfb did not tell its display";
      return false;
    }
    std::string strNumber = m_display.Text();
    // Cuts the line end: in "7\n" the last other character is at 0, so erasing from 1 leaves "7"
    // and the display is ":7". With nothing but line ends, npos + 1 wraps to 0 and the text
    // becomes empty.
    strNumber.erase(strNumber.find_last_not_of("\r\n") + 1);
    m_strDisplay = ":" + strNumber;
    return true;
  }
  const std::string& Display() const { return m_strDisplay; }

 private:
  CPipeReader m_display;
  CBenchProcess m_process;
  std::string m_strDisplay;
};

struct CRunResult {
  EReader eReader = EReader::kHeadless;
  std::uint64_t nSent = 0;
  std::uint64_t nStored = 0;
  double dCpuSeconds = 0;
  double dWallSeconds = 0;
  long nPeakKb = -1;

  // CPU seconds per stored line; the floor of 1 avoids a division by zero when nothing was stored.
  // 3 s over 6000 lines gives 0.0005, printed as 500.0 µs.
  double PerLine() const {
    return dCpuSeconds / static_cast<double>(std::max<std::uint64_t>(nStored, 1));
  }
  // A fraction, where 1 is one core fully busy; threads running in parallel can take it above 1.
  double ShareOfCore() const { return dWallSeconds > 0 ? dCpuSeconds / dWallSeconds : 0; }
};

// One program on a pseudo-terminal of its own. Frames go in one at a time until the first
// record lands, so start-up is over; then the CPU of the fed interval alone is measured:
// from just before the first paced frame to the moment the last one is on disk.
bool RunOne(EReader eReader, const std::string& strDisplay, const COptions& options,
            CRunResult& result, std::string& strWhy) {
  result.eReader = eReader;
  // Declared first, so it is destroyed last on every return, after the pseudo-terminal, the
  // watcher and the process that use its folders.
  CScratchDir scratch;
  const std::string strOut = scratch.Path() + "/out";
  // The XDG rules want the runtime folder open to its owner alone, hence its mode of 0700 below.
  for (const char* pszSub : {"/out", "/data", "/config", "/runtime"})
    std::filesystem::create_directories(scratch.Path() + pszSub);
  ::chmod((scratch.Path() + "/runtime").c_str(), 0700);
  CPtyPair pty;
  if (!pty.Open(strWhy))
    return false;
  std::vector<std::string> argv = {TALLYSCRIBE_EXE, "--port", pty.SlavePath(), "--folder", strOut};
  // Private XDG folders keep the user's own settings and data out of the run, and the fixed font
  // configuration keeps the fonts the same from run to run.
  std::map<std::string, std::string> env = {{"XDG_DATA_HOME", scratch.Path() + "/data"},
                                            {"XDG_CONFIG_HOME", scratch.Path() + "/config"},
                                            {"XDG_RUNTIME_DIR", scratch.Path() + "/runtime"},
                                            {"FONTCONFIG_FILE", TALLYSCRIBE_FONTS_CONF}};
  if (eReader == EReader::kHeadless) {
    // Goes in right after the program name, ahead of --port and --folder.
    argv.insert(argv.begin() + 1, "--headless");
  } else if (eReader == EReader::kWindowXvfb) {
    env["DISPLAY"] = strDisplay;
    env["QT_QPA_PLATFORM"] = "xcb";
  } else {
    env["QT_QPA_PLATFORM"] = "offscreen";
  }
  CRecordWatcher watcher(strOut);
  CBenchProcess process;
  // The watcher starts first, so it is already watching when the program can store its first line;
  // if it fails, the program is not started.
  if (!watcher.Start() || !process.Start(argv, env, -1, -1, -1)) {
    strWhy = "cannot start " TALLYSCRIBE_EXE;
    return false;
  }

  // Frames go in one at a time until one is stored, so start-up is over. The logger discards
  // what its port held when it opened it: a frame is gone, or stored within a pass, so each
  // gets half a second before the next and none is still on its way at the end.
  std::uint64_t nFrame = 0;
  const bool bStarted = WaitUntil(
      [&] {
        // The index moves on even when a write fails, so no warm-up frame is sent twice; the next
        // attempt takes a new one.
        if (!pty.Write(Frame(nFrame++)))
          return false;
        return WaitUntil([&] { return watcher.Records() > 0; }, milliseconds(500));
      },
      milliseconds(30000));
  // The paced frames carry on from here: after 3 warm-up frames the first paced one has index 3.
  const std::uint64_t nWarmUp = nFrame;
  if (!bStarted) {
    strWhy = std::string(ReaderName(eReader)) + " stored nothing";
    return false;
  }

  const auto nFrames = static_cast<std::uint64_t>(std::llround(kLineRate * options.dSeconds));
  // Warm-up lines are already in this count, so it is the base for both the wait after the last
  // frame and the final result.
  const std::uint64_t nStoredBefore = watcher.Records();
  const double dCpuBefore = process.CpuSecondsNow();
  const auto start = Clock::now();
  const std::chrono::duration<double> period(1.0 / kLineRate);
  // Each due time is reckoned from the start, not from the frame before, so delays do not add up.
  // At 100 frames/s, frame 250 is due at 2.5 s however late frame 249 was, and frames already
  // overdue go out without a sleep until the pace is caught up.
  for (std::uint64_t n = 0; n < nFrames; ++n) {
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(n)));
    if (!pty.Write(Frame(nWarmUp + n))) {
      strWhy = "the device did not take the frames";
      return false;
    }
  }
  (void)WaitUntil([&] { return watcher.Records() >= nStoredBefore + nFrames; },
                  milliseconds(20000));
  // Read before SIGTERM, so the program's shutdown is not charged to the lines. If the wait above
  // ran out, the run still goes on to a result, and the missing lines show up as a difference
  // between nSent and nStored.
  const double dCpuAfter = process.CpuSecondsNow();
  // Includes the wait for the last lines to be stored, so it can exceed the seconds asked for.
  result.dWallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.nPeakKb = process.PeakMemoryKb();
  process.Signal(SIGTERM);
  // Filled by Wait but not used: the CPU time reported is the difference of the two readings
  // around the fed interval.
  CProcessUse use;
  (void)process.Wait(use);
  watcher.Stop();

  result.nSent = nFrames;
  result.nStored = watcher.Records() - nStoredBefore;
  result.dCpuSeconds = dCpuAfter - dCpuBefore;
  return dCpuBefore >= 0 && dCpuAfter >= 0;
}

// An option without its value falls through to the last branch and is refused. Text that is no
// number becomes 0 in atof and fails the final check.
bool ParseOptions(int argc, char** argv, COptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg == "--seconds" && i + 1 < argc) {
      options.dSeconds = std::atof(argv[++i]);
    } else if (strArg == "--only" && i + 1 < argc) {
      const std::string strWhich = argv[++i];
      const std::map<std::string, EReader> names = {{"headless", EReader::kHeadless},
                                                    {"xvfb", EReader::kWindowXvfb},
                                                    {"offscreen", EReader::kWindowOffscreen}};
      const auto it = names.find(strWhich);
      if (it == names.end())
        return false;
      // Replaces the whole list, so the last --only wins. "xvfb" gives headless and then the Xvfb
      // window; "headless" gives a single row.
      options.readers = {EReader::kHeadless};
      if (it->second != EReader::kHeadless)
        options.readers.push_back(it->second);
    } else {
      return false;
    }
  }
  return options.dSeconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: ts_window_bench [--seconds S (60)] [--only headless|xvfb|offscreen]\n"
                 "  --only keeps the headless row beside the one named\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Taken before Xvfb and the programs start, so it shows the load the machine already had.
  const std::string strLoadBefore = LoadAverage();
  std::string strWhy;

  // One server serves the whole run and is stopped when main returns, early returns included.
  // Unless started, its display stays empty, which RunOne reads only for the Xvfb window.
  CXvfb xvfb;
  const bool bWantXvfb = std::find(options.readers.begin(), options.readers.end(),
                                   EReader::kWindowXvfb) != options.readers.end();
  if (bWantXvfb && !xvfb.Start(strWhy)) {
    std::fprintf(stderr, "ts_window_bench: %s\n", strWhy.c_str());
    return 1;
  }

  std::vector<CRunResult> results;
  for (const EReader eReader : options.readers) {
    // Progress goes to stderr, which leaves stdout to the report alone.
    std::fprintf(stderr, "%s for %.0f s ...\n", ReaderName(eReader), options.dSeconds);
    CRunResult result;
    // One failed run ends the benchmark before the report is printed, so no partial table appears.
    if (!RunOne(eReader, xvfb.Display(), options, result, strWhy)) {
      std::fprintf(stderr, "ts_window_bench: %s\n", strWhy.c_str());
      return 1;
    }
    results.push_back(result);
  }

  std::printf("Machine: %s; load average %s before the run, %s after it\n\n", Machine().c_str(),
              strLoadBefore.c_str(), LoadAverage().c_str());
  std::printf(
      "Full line rate (%.2f frames/s) for %.0f s, CPU of the fed interval (start-up "
      "excluded), fonts pinned to DejaVu:\n\n",
      kLineRate, options.dSeconds);
  std::printf(
      "| program | frames sent | lines stored | CPU time | CPU per line | share of a core "
      "| peak memory |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  bool bAllStored = true;
  for (const CRunResult& result : results) {
    std::printf("| %s | %llu | %llu%s | %.3f s | %.1f µs | %.2f %% | %ld kB |\n",
                ReaderName(result.eReader), static_cast<unsigned long long>(result.nSent),
                static_cast<unsigned long long>(result.nStored),
                result.nStored == result.nSent ? "" : " (LOST FRAMES)", result.dCpuSeconds,
                result.PerLine() * 1e6, result.ShareOfCore() * 100, result.nPeakKb);
    bAllStored = bAllStored && result.nStored == result.nSent;
  }
  // Needs the headless row in front and at least one other: 600 µs per line against 300 µs prints
  // 2.00.
  if (results.size() > 1 && results.front().eReader == EReader::kHeadless) {
    std::printf("\n");
    for (std::size_t i = 1; i < results.size(); ++i) {
      std::printf("%s / headless, CPU per line: %.2f\n", ReaderName(results[i].eReader),
                  results[i].PerLine() / results.front().PerLine());
    }
  }
  std::printf("\n");
  // Lost frames still give a full report, but the exit status lets a calling script notice them.
  return bAllStored ? 0 : 1;
}
