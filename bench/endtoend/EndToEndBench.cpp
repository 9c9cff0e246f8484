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
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/endtoend/BenchCommon.h"
#include "bench/endtoend/CBenchProcess.h"
#include "bench/endtoend/CPipeReader.h"
#include "bench/endtoend/CRecordWatcher.h"
#include "bench/endtoend/CSyncTrace.h"
#include "platform/posix/CPtyPair.h"
#include "simulator/CDeviceSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kLineRate = CDeviceSimulator::kLineRateFramesPerSecond;
// 32 bytes of content and the closing "\r\n". CRecordWatcher counts with the same size, so the two
// have to change together.
constexpr std::size_t kRecordBytes = 34;
// The serial driver's input buffer: a device without flow control loses bytes beyond it.
constexpr std::uint64_t kDriverBufferBytes = 4095;

struct COptions {
  double dSeconds = 60;
  double dStepSeconds = 5;
  bool bLineRateOnly = false;
  std::string strLoad;  // what else ran on the machine, for the report
  // Where the logger's day files go: a disk, so that the bytes written to it can be counted
  // (a tmpfs writes none).
  std::string strFolderBase = "/var/tmp";
  // The runs under strace that count the logger's syncs: at the line rate, and idle.
  double dSyncSeconds = 20;
  double dIdleSeconds = 10;
  // More than 0: only what a change to storing costs, from this many line-rate runs in a row
  // (their medians and spread) and the two runs that count syncs.
  int nRuns = 0;
  // Multiples of the line rate, in rising order: main() reports the last one passed before the
  // first failure, which relies on that order. There is no command line option for them.
  std::vector<double> steps = {2, 5, 10, 15, 20, 25, 30, 35, 40, 50};
};

// Frames are numbered on from nFirst, so a caller that starts each batch where the last one ended
// sends one unbroken sequence. byLast is the closing byte of each frame; RunSocatTs() passes a
// line feed there because ts works by lines.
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

// Reads the files whole, so it belongs after the logger has ended, when nothing is still being
// appended.
CDayFiles ReadDayFiles(const std::string& strFolder) {
  CDayFiles files;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() != ".CSV")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string strData((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // Leftover bytes count once per file: 100 bytes are two records (68 bytes) and a remainder of
    // 32, which adds one to nBad and nothing to nRecords.
    files.nBad += strData.size() % kRecordBytes != 0 ? 1 : 0;
    for (std::size_t nAt = 0; nAt + kRecordBytes <= strData.size(); nAt += kRecordBytes) {
      ++files.nRecords;
      // A record without its line end still counts in nRecords, so a torn one shows up in nBad
      // rather than as a lost frame.
      files.nBad += strData.compare(nAt + 32, 2, "\r\n") != 0 ? 1 : 0;
    }
  }
  return files;
}

// The process whose parent is nPid (the program strace started); -1 when there is none.
int ChildOf(int nPid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string strName = entry.path().filename().string();
    // Only the all-digit names in /proc are processes; the rest are system files.
    if (strName.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A process may end between the listing and this open. Its line then cannot be read and the
    // search goes on with the next one.
    std::ifstream stat(entry.path() / "stat");
    std::string strStat;
    if (!std::getline(stat, strStat))
      continue;
    // The command name may hold spaces: the fields are counted from its closing parenthesis.
    const std::size_t nAfterName = strStat.rfind(')');
    if (nAfterName == std::string::npos)
      continue;
    // Steps over the parenthesis and the space after it: "812 (some name) S 640 ..." leaves "S 640
    // ...", from which the state and then the parent, 640, are read.
    std::istringstream fields(strStat.substr(nAfterName + 2));
    std::string strState;
    int nParent = -1;
    if (fields >> strState >> nParent && nParent == nPid)
      return std::stoi(strName);
  }
  return -1;
}

// One `tallyscribe --headless` on a pseudo-terminal of its own, writing into a scratch
// folder under strFolderBase, with its records watched as they land and the moment each line
// reaches its stdout noted. With a trace, it runs under strace.
class CLoggerRun {
 public:
  // pTrace is borrowed, not owned, and has to outlive the run. The watcher is only given its
  // folder here; Start() creates that folder before the watch begins.
  explicit CLoggerRun(const std::string& strFolderBase, const CSyncTrace* pTrace = nullptr)
      : m_scratch(strFolderBase),
        m_stdout(false, true),
        m_stderr(true),
        m_watcher(m_scratch.Path() + "/out"),
        m_pTrace(pTrace) {}
  // Matters when a traced run is given up before Stop(). After Stop() the process has been waited
  // for and its number may belong to another one, so nothing is signalled.
  ~CLoggerRun() {
    // A program traced by strace outlives a strace that is killed: it goes first. strace
    // ends a program it started with the signal it is given itself.
    if (m_pTrace != nullptr && !m_bStopped) {
      // The logger's number is known only once Start() has seen it come up; before that, the one
      // process that can be reached is strace.
      if (m_nLoggerPid > 0)
        ::kill(m_nLoggerPid, SIGKILL);
      else
        m_process.Signal(SIGTERM);
    }
  }
  CLoggerRun(const CLoggerRun&) = delete;
  CLoggerRun& operator=(const CLoggerRun&) = delete;

  // Builds everything the logger needs before launching it, waits until it reports that it is
  // logging, and starts the watcher last. The caller sends its first frame after this returns, so
  // the watch is in place before that frame's record can land. On false, strWhy holds the reason
  // and the object is good only for destruction.
  bool Start(std::string& strWhy) {
    if (m_scratch.Path().empty()) {
      strWhy = "cannot make a scratch folder";
      return false;
    }
    // The folder must exist before the logger is told to write there and before the watcher puts
    // its inotify watch on it.
    std::filesystem::create_directories(m_scratch.Path() + "/out");
    std::filesystem::create_directories(m_scratch.Path() + "/data");
    if (!m_pty.Open(strWhy))
      return false;
    if (!m_stdout.Open() || !m_stderr.Open()) {
      strWhy = "no pipe";
      return false;
    }
    std::vector<std::string> argv = {TALLYSCRIBE_EXE,   "--headless", "--port",
                                     m_pty.SlavePath(), "--folder",   m_scratch.Path() + "/out"};
    if (m_pTrace != nullptr)
      argv = m_pTrace->Wrap(argv);
    // XDG_DATA_HOME points into the scratch folder, so that what the logger keeps in its data
    // directory stays apart from the user's own.
    if (!m_process.Start(argv, {{"XDG_DATA_HOME", m_scratch.Path() + "/data"}}, -1,
                         m_stdout.WriteEnd(), m_stderr.WriteEnd())) {
      strWhy = "cannot start " TALLYSCRIBE_EXE;
      return false;
    }
    m_stdout.StartReading();
    m_stderr.StartReading();
    // Besides marking the end of start-up, this text can come only from the logger itself, so
    // under strace the child that ChildOf() looks for exists by now.
    if (!m_stderr.WaitForText("tallyscribe: logging to", milliseconds(20000))) {
      strWhy = "the logger did not start: " + m_stderr.Text();
      return false;
    }
    // Under strace, m_process is strace. The CPU time, the bytes written, the peak memory and the
    // stop signal all concern the logger, so its own number is looked up.
    m_nLoggerPid = m_pTrace != nullptr ? ChildOf(m_process.Pid()) : m_process.Pid();
    if (m_nLoggerPid <= 0) {
      strWhy = "cannot find the logger under strace";
      return false;
    }
    if (!m_watcher.Start()) {
      strWhy = "no inotify watch";
      return false;
    }
    return true;
  }

  CPtyPair& Device() { return m_pty; }
  const std::string& Folder() const { return m_scratch.Path(); }
  // This and WriteBytesNow() ask about a running process, so they are of use between Start() and
  // Stop().
  double CpuSecondsNow() const { return CpuSecondsOf(m_nLoggerPid); }
  long long WriteBytesNow() const { return WriteBytesOf(m_nLoggerPid); }
  std::uint64_t Stored() const { return m_watcher.Records(); }
  // Gives up after 20 seconds, so that a lost frame delays a run instead of hanging it. Callers
  // ignore the result because the counts taken after Stop() show the loss.
  bool WaitStored(std::uint64_t nRecords) {
    return WaitUntil([&] { return Stored() >= nRecords; }, milliseconds(20000));
  }

  // Stops the logger (SIGTERM) and collects what it used and what it stored.
  void Stop() {
    // Read before the signal, as the kernel drops a process's memory figures when it ends.
    m_nPeakKb = PeakMemoryKbOf(m_nLoggerPid);
    // Under strace the logger itself is stopped; strace ends with it.
    if (m_nLoggerPid > 0)
      ::kill(m_nLoggerPid, SIGTERM);
    (void)m_process.Wait(m_use);
    // From here on the destructor must leave the process number alone.
    m_bStopped = true;
    // The readers are joined after the process has ended, when it can write no more lines; the
    // line counts and times are final from here on.
    m_stdout.Join();
    m_stderr.Join();
    m_watcher.Stop();
    // Read last, so that records written while the logger was shutting down are counted too.
    m_files = ReadDayFiles(m_scratch.Path() + "/out");
  }

  // This and the getters below describe the finished run and are read after Stop(); until then
  // m_use and m_files hold their initial values.
  const CProcessUse& Use() const { return m_use; }
  long PeakKb() const { return m_nPeakKb; }
  std::uint64_t StdoutLines() const { return m_stdout.Lines(); }
  const CDayFiles& Files() const { return m_files; }
  std::vector<CRecordWatcher::TimePoint> Arrivals() const { return m_watcher.Arrivals(); }
  std::vector<CPipeReader::TimePoint> StdoutTimes() const { return m_stdout.LineTimes(); }

 private:
  // Declared first because m_watcher's initializer uses its path. Members are destroyed in reverse
  // order, so the folder also outlasts the process, the pipes and the watcher that use it.
  CScratchDir m_scratch;
  CPtyPair m_pty;
  CPipeReader m_stdout;
  CPipeReader m_stderr;
  CRecordWatcher m_watcher;
  CBenchProcess m_process;
  const CSyncTrace* m_pTrace;
  int m_nLoggerPid = -1;
  bool m_bStopped = false;
  CProcessUse m_use;
  long m_nPeakKb = -1;
  CDayFiles m_files;
};

// The delays, in ms, from each frame's sending to the moment its line was seen.
std::vector<double> Delays(const std::vector<Clock::time_point>& sent,
                           const std::vector<Clock::time_point>& seen) {
  // Pairs by position: the i-th line seen is taken for the i-th frame sent. That holds when
  // nothing was lost; after a missing line, each later one is measured against an earlier frame.
  // The shorter list sets how many delays there are.
  std::vector<double> delays;
  for (std::size_t i = 0; i < std::min(seen.size(), sent.size()); ++i)
    delays.push_back(std::chrono::duration<double, std::milli>(seen[i] - sent[i]).count());
  return delays;
}

// Takes a copy because it sorts. No values give NAN, which the report prints as such instead of a
// false zero.
double Percentile(std::vector<double> values, double dFraction) {
  if (values.empty())
    return NAN;
  std::sort(values.begin(), values.end());
  // Nearest rank, rounded by the added 0.5. For five values a fraction of 0.5 gives 2.5, so index
  // 2, the middle one; for four it gives 2.0, the upper of the two middle ones. Fractions 0 and 1
  // pick the smallest and the largest.
  const std::size_t nAt =
      static_cast<std::size_t>(dFraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(nAt, values.size() - 1)];
}

// Sends frames one at a time at their paced moments and notes when each one's last byte went
// into the device.
bool SendPaced(CPtyPair& pty, std::uint64_t nFrames, double dRate, unsigned char byLast,
               std::vector<Clock::time_point>* pSent) {
  const std::chrono::duration<double> period(1.0 / dRate);
  // A short lead, so that the first frame also has a moment to be waited for.
  const auto start = Clock::now() + milliseconds(20);
  for (std::uint64_t n = 0; n < nFrames; ++n) {
    // Each moment is reckoned from the common start and not from the previous frame, so a late
    // wake-up does not add up. At 50 frames/s frame 100 is due 2 s after the start, however late
    // frame 99 was; overdue frames go out at once.
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(n)));
    if (!pty.Write(FrameBytes(n, 1, byLast)))
      return false;
    // Taken after the write returns, so the time spent writing is not part of the measured delay.
    if (pSent != nullptr)
      pSent->push_back(Clock::now());
  }
  return true;
}

// What one line-rate run yields. The CPU time, the switches and the peak memory cover the logger's
// whole life, while the fed figures are differences between two readings taken while it runs.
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
  // From a frame's last byte to its line on the logger's stdout: announced as stored.
  double dStdoutMedianMs = 0;
  double dStdoutP99Ms = 0;
  double dStdoutMaxMs = 0;
  long long nWriteBytes = -1;  // write_bytes over the fed interval; -1 when unreadable
  std::string strFileSystem;   // of the day files' folder
  std::string strLoadBefore;

  // A run that stored nothing divides by 1 instead of 0. For example, 0.6 s of CPU over 3000
  // records is 0.0002 s, printed as 200 µs.
  double CpuPerLine() const {
    return dCpuSeconds / static_cast<double>(std::max<std::uint64_t>(nRecords, 1));
  }
  double FedCpuPerLine() const {
    return dFedCpuSeconds / static_cast<double>(std::max<std::uint64_t>(nRecords, 1));
  }
  // NAN keeps an unreadable counter apart from a run that really wrote no bytes.
  double WriteBytesPerLine() const {
    return nWriteBytes < 0 ? NAN
                           : static_cast<double>(nWriteBytes) /
                                 static_cast<double>(std::max<std::uint64_t>(nRecords, 1));
  }
  // Equality and not "at least": a record or line too many is as much a failure as a missing one.
  bool AllStored() const { return nRecords == nSent && nStdoutLines == nSent && nBadRecords == 0; }
};

// Takes its readings in a fixed order: the load before the logger exists, CPU and bytes around the
// feeding, and the rest after Stop(). Lost frames do not make it return false; they show in the
// counts, and false is kept for a run that could not be carried out.
bool RunLineRate(const COptions& options, CLineRateResult& result, std::string& strWhy) {
  result.strLoadBefore = LoadAverage();
  CLoggerRun run(options.strFolderBase);
  if (!run.Start(strWhy))
    return false;
  result.strFileSystem = FileSystemOf(run.Folder());
  // Rounded to whole frames; the other runs at the line rate derive their number of frames in the
  // same way.
  const auto nFrames = static_cast<std::uint64_t>(std::llround(kLineRate * options.dSeconds));
  std::vector<Clock::time_point> sent;
  sent.reserve(nFrames);
  // Both starting readings come after Start(), so what the logger spent on coming up is not
  // charged to the frames.
  const double dCpuBefore = run.CpuSecondsNow();
  const long long nWriteBefore = run.WriteBytesNow();
  if (!SendPaced(run.Device(), nFrames, kLineRate, CDeviceSimulator::kDefaultLastByte, &sent)) {
    strWhy = "the device did not take the frames";
    return false;
  }
  (void)run.WaitStored(nFrames);
  // Read after the wait for the last record and before Stop(), so shutting down is not included.
  // If a record is missing, the interval stretches to the end of the 20 second wait.
  result.dFedCpuSeconds = run.CpuSecondsNow() - dCpuBefore;
  const long long nWriteAfter = run.WriteBytesNow();
  // One reading that failed makes the difference meaningless, so the result then stays at -1.
  if (nWriteBefore >= 0 && nWriteAfter >= 0)
    result.nWriteBytes = nWriteAfter - nWriteBefore;
  // Everything below needs the run to be over: the resource use, the day files and the complete
  // lists of arrival and stdout times.
  run.Stop();
  result.use = run.Use();

  result.nSent = nFrames;
  result.nRecords = run.Files().nRecords;
  result.nBadRecords = run.Files().nBad;
  result.nStdoutLines = run.StdoutLines();
  result.dCpuSeconds = run.Use().dCpuSeconds;
  result.nPeakKb = run.PeakKb();
  const std::vector<double> delays = Delays(sent, run.Arrivals());
  result.dMedianMs = Percentile(delays, 0.5);
  result.dP99Ms = Percentile(delays, 0.99);
  result.dMaxMs = Percentile(delays, 1);
  const std::vector<double> announced = Delays(sent, run.StdoutTimes());
  result.dStdoutMedianMs = Percentile(announced, 0.5);
  result.dStdoutP99Ms = Percentile(announced, 0.99);
  result.dStdoutMaxMs = Percentile(announced, 1);
  return true;
}

struct CSyncResult {
  bool bIdle = false;
  double dSeconds = 0;                           // the interval counted
  std::map<std::string, std::uint64_t> counted;  // by call, within the interval
  std::uint64_t nWholeRun = 0;                   // start-up and stop included
  std::uint64_t nFailed = 0;
  std::uint64_t nSent = 0;
  std::uint64_t nStored = 0;

  // Adds up whatever names the trace reported, so a further call in the trace filter would be
  // included without a change here.
  std::uint64_t Counted() const {
    std::uint64_t nAll = 0;
    for (const auto& [strName, nCalls] : counted)
      nAll += nCalls;
    return nAll;
  }
  // A call that did not occur has no entry in the map, which means 0.
  std::uint64_t Of(const char* pszName) const {
    const auto it = counted.find(pszName);
    return it == counted.end() ? 0 : it->second;
  }
};

// The logger under strace, at the line rate for dSyncSeconds or with its port open and no
// frame for dIdleSeconds; counts its sync calls within that interval.
bool RunSyncCount(const COptions& options, bool bIdle, CSyncResult& result, std::string& strWhy) {
  result.bIdle = bIdle;
  // Declared before the run and therefore destroyed after it, so strace's log folder is still
  // there if the run is given up early.
  CScratchDir logDir;
  CSyncTrace trace(logDir.Path() + "/strace.log");
  CLoggerRun run(options.strFolderBase, &trace);
  if (!run.Start(strWhy))
    return false;
  // The system clock, because strace stamps its calls with wall-clock time; steady_clock values
  // could not be compared with them.
  const auto from = std::chrono::system_clock::now();
  if (bIdle) {
    std::this_thread::sleep_for(std::chrono::duration<double>(options.dIdleSeconds));
  } else {
    result.nSent = static_cast<std::uint64_t>(std::llround(kLineRate * options.dSyncSeconds));
    if (!SendPaced(run.Device(), result.nSent, kLineRate, CDeviceSimulator::kDefaultLastByte,
                   nullptr)) {
      strWhy = "the device did not take the frames";
      return false;
    }
    (void)run.WaitStored(result.nSent);
  }
  // Taken after the wait for the last record, so the syncs that stored the final frames fall
  // within the interval, and before Stop(), so those of the shutdown do not.
  const auto to = std::chrono::system_clock::now();
  // strace ends with the logger, and its log is complete only then; trace.Read() has to come after
  // this.
  run.Stop();
  result.nStored = run.Files().nRecords;
  if (!trace.Read()) {
    strWhy = "cannot read strace's log";
    return false;
  }
  result.dSeconds = std::chrono::duration<double>(to - from).count();
  result.counted = trace.CallsBetween(from, to);
  // The widest possible interval takes in every call of the log, so the difference to the counted
  // ones is what start-up and stop cost.
  for (const auto& [strName, nCalls] :
       trace.CallsBetween(std::chrono::system_clock::time_point::min(),
                          std::chrono::system_clock::time_point::max()))
    result.nWholeRun += nCalls;
  result.nFailed = trace.Failed();
  return true;
}

// Both runs that count syncs; false with the reason when strace is missing or a run failed.
bool RunSyncCounts(const COptions& options, std::vector<CSyncResult>& results,
                   std::string& strWhy) {
  // Checked before the first run, since Wrap() would otherwise build a command line with an empty
  // program name.
  if (CSyncTrace::Strace().empty()) {
    strWhy = "strace is not installed";
    return false;
  }
  for (const bool bIdle : {false, true}) {
    std::fprintf(stderr, "syncs under strace, %s for %.0f s ...\n", bIdle ? "idle" : "line rate",
                 bIdle ? options.dIdleSeconds : options.dSyncSeconds);
    CSyncResult result;
    // If the idle run fails, the line-rate result is already in the list. Callers clear the list
    // on false, so that the report gives the reason and not half a table.
    if (!RunSyncCount(options, bIdle, result, strWhy))
      return false;
    results.push_back(result);
  }
  return true;
}

// An empty list is the sign that the syncs were not counted; strWhy is used only then.
void PrintSyncCounts(const std::vector<CSyncResult>& results, const std::string& strWhy) {
  if (results.empty()) {
    std::printf("Sync calls: not counted (%s)\n\n", strWhy.c_str());
    return;
  }
  std::printf(
      "Sync calls of the logger (separate runs under `strace -f --seccomp-bpf`, which stops it "
      "at these calls only; counted from the first frame to the last record, or over the idle "
      "time):\n\n");
  std::printf(
      "| run | time counted | fdatasync | fsync | other syncs | per second | whole run (start "
      "and stop included) | failed |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const CSyncResult& result : results) {
    // The column for other syncs is this sum less the two calls that have columns of their own: 50
    // calls with 45 fdatasync and 3 fsync leave 2.
    const std::uint64_t nAll = result.Counted();
    const std::string strRun = result.bIdle
                                   ? "idle (port open, no frames)"
                                   : "line rate (" + std::to_string(result.nStored) + " of " +
                                         std::to_string(result.nSent) + " lines stored)";
    std::printf("| %s | %.1f s | %llu | %llu | %llu | %.2f | %llu | %llu |\n", strRun.c_str(),
                result.dSeconds, static_cast<unsigned long long>(result.Of("fdatasync")),
                static_cast<unsigned long long>(result.Of("fsync")),
                static_cast<unsigned long long>(nAll - result.Of("fdatasync") - result.Of("fsync")),
                result.dSeconds > 0 ? static_cast<double>(nAll) / result.dSeconds : 0,
                static_cast<unsigned long long>(result.nWholeRun),
                static_cast<unsigned long long>(result.nFailed));
  }
  std::printf("\n");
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

  // Complete counts are not enough. A real device cannot wait, so a rate at which it was held
  // back, or at which more bytes were waiting than the driver's buffer takes, does not pass even
  // if every frame arrived here.
  bool NoLoss() const {
    return nStored == nSent && nStdoutLines == nSent && nBad == 0 && !bHeldBack &&
           nMaxBacklog * kFrameSize <= kDriverBufferBytes;
  }
};

// Sends at dMultiple times the line rate (0: as fast as the device side takes them) for
// dSeconds, in batches of the frames due, and watches how far the disk falls behind.
bool RunStep(const COptions& options, double dMultiple, double dSeconds, CStepResult& result,
             std::string& strWhy) {
  // A fresh logger for each rate, so that a backlog or the memory use of one step does not carry
  // over to the next.
  CLoggerRun run(options.strFolderBase);
  if (!run.Start(strWhy))
    return false;
  result.dMultiple = dMultiple;
  const bool bPaced = dMultiple > 0;
  const double dRate = dMultiple * kLineRate;
  // A paced step ends after this many frames, even if that takes longer than dSeconds. An unpaced
  // one has no target and ends by the clock.
  const auto nFrames = bPaced ? static_cast<std::uint64_t>(std::llround(dRate * dSeconds)) : 0;
  const auto start = Clock::now();
  const auto end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
  std::string strPending;
  std::uint64_t nSent = 0;
  for (;;) {
    const auto now = Clock::now();
    // A new batch is made only when the last one has gone out whole, so the bytes stay in order
    // and nSent covers every frame handed out so far, including those still in strPending.
    if (strPending.empty()) {
      std::uint64_t nDue;
      if (bPaced) {
        const double dElapsed = std::chrono::duration<double>(now - start).count();
        // The 1 makes frame 0 due at once. At 100 frames/s, 0.055 s after the start gives 5 + 1 =
        // 6 frames, those due at 0 to 50 ms. The minimum stops a late turn of the loop from going
        // past the target.
        nDue = std::min(nFrames, static_cast<std::uint64_t>(dElapsed * dRate) + 1);
      } else {
        // Past the end nothing more falls due, which lets the loop stop once the pending bytes are
        // gone.
        nDue = now < end ? nSent + 64 : nSent;
      }
      // A paced step with no frame due yet does not stop here: it gets an empty batch, checks the
      // backlog, sleeps and comes round again.
      if (nDue == nSent && (bPaced ? nSent == nFrames : now >= end))
        break;
      strPending = FrameBytes(nSent, nDue - nSent, CDeviceSimulator::kDefaultLastByte);
      nSent = nDue;
    }
    std::size_t nWritten = 0;
    // May take just a part of the batch. The rest stays in strPending for the next turn, cut at
    // any byte and not only between frames.
    const auto eWrite = run.Device().WriteSome(
        reinterpret_cast<const unsigned char*>(strPending.data()), strPending.size(), nWritten);
    if (eWrite == CPtyPair::EWrite::kFailed) {
      strWhy = "the device side failed";
      return false;
    }
    strPending.erase(0, nWritten);
    const std::uint64_t nOnDisk = run.Stored();
    // The division rounds down, so a frame sent in part counts as in the device: with 10 frames
    // handed out and two and a half pending, 8 are.
    const std::uint64_t nInDevice = nSent - strPending.size() / kFrameSize;
    // The inner minimum keeps the unsigned difference from wrapping round if the disk count is
    // ever the larger one.
    result.nMaxBacklog = std::max(result.nMaxBacklog, nInDevice - std::min(nInDevice, nOnDisk));
    if (!strPending.empty()) {
      // Bytes left over mean that the device had no room. The wait is short so that the backlog
      // goes on being sampled meanwhile.
      result.bHeldBack = true;
      (void)run.Device().WaitWritable(milliseconds(1));
    } else if (bPaced) {
      // Keeps the loop from spinning on a processor that the logger could use. Frames that fall
      // due during the pause go out together as the next batch.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  (void)run.WaitStored(nSent);
  // Includes the wait for the last record, so the unpaced rate worked out from it is what was
  // carried through to the disk and not merely what the device took.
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
  // The scratch folder and the terminal come first, then both programs are started on one pipe.
  // The shutdown runs the other way, from the device through socat to ts.
  CScratchDir scratch;
  CPtyPair pty;
  if (!pty.Open(strWhy))
    return false;
  int ahPipe[2];
  // O_CLOEXEC matters here: a stray write end inherited by ts would keep its input from ever
  // ending, and the wait for it would not return.
  if (::pipe2(ahPipe, O_CLOEXEC) != 0) {
    strWhy = "no pipe";
    return false;
  }
  const std::string strOut = scratch.Path() + "/log.txt";
  const int hOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  CBenchProcess socat;
  CBenchProcess ts;
  // ts is started only if socat was. The benchmark closes its own pipe ends straight afterwards in
  // either case, so that socat's end of the input is the end of ts's input too.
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
  // The line feed as last byte makes each frame a line for ts, so the lines in its output can be
  // compared with the frames sent.
  if (!SendPaced(pty, result.nSent, kLineRate, '\n', nullptr)) {
    strWhy = "the device did not take the frames";
    return false;
  }
  // socat reads at once; the pause only keeps the last bytes from being lost with the unplug.
  std::this_thread::sleep_for(milliseconds(1000));
  // Closing the master side acts as the unplug: socat loses its port and ends, which closes the
  // pipe, and ts ends in turn. The two waits below follow that order.
  pty.CloseMaster();
  if (socat.Wait(result.socat))
    result.dSocatCpu = result.socat.dCpuSeconds;
  if (ts.Wait(result.ts))
    result.dTsCpu = result.ts.dCpuSeconds;
  // Opened after ts has been waited for, so its buffered output has reached the file.
  std::ifstream in(strOut, std::ios::binary);
  result.nLines = static_cast<std::uint64_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  return true;
}

// An option that needs a value but stands last fails its i + 1 test and ends up at the usage text,
// like an unknown one.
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
    } else if (strArg == "--folder-base" && i + 1 < argc) {
      options.strFolderBase = argv[++i];
    } else if (strArg == "--sync-seconds" && i + 1 < argc) {
      options.dSyncSeconds = std::atof(argv[++i]);
    } else if (strArg == "--idle-seconds" && i + 1 < argc) {
      options.dIdleSeconds = std::atof(argv[++i]);
    } else if (strArg == "--runs" && i + 1 < argc) {
      options.nRuns = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: ts_endtoend_bench [--seconds S (60)] [--step-seconds S (5)] "
                   "[--line-rate-only] [--load WHAT-ELSE-RUNS] [--folder-base DIR (/var/tmp)] "
                   "[--sync-seconds S (20)] [--idle-seconds S (10)] [--runs N]\n");
      return false;
    }
  }
  // atof() yields 0 for text that is not a number, so these tests also refuse such durations. For
  // nRuns 0 is valid and selects the full benchmark.
  return options.dSeconds > 0 && options.dStepSeconds > 0 && options.dSyncSeconds > 0 &&
         options.dIdleSeconds > 0 && options.nRuns >= 0;
}

// An unreadable byte counter appears as -1 in total and as nan per line.
void PrintAnnouncedAndWritten(const CLineRateResult& line, const COptions& options) {
  std::printf(
      "Delay from a frame's last byte to its line on stdout (announced as stored): median "
      "%.1f ms, 99th percentile %.1f ms, max %.1f ms\n\n",
      line.dStdoutMedianMs, line.dStdoutP99Ms, line.dStdoutMaxMs);
  std::printf(
      "Bytes written to the disk while fed (write_bytes of /proc/<pid>/io; day files on %s "
      "under %s): %lld, %.1f per line\n\n",
      line.strFileSystem.c_str(), options.strFolderBase.c_str(), line.nWriteBytes,
      line.WriteBytesPerLine());
}

// What storing costs: several line-rate runs in a row with their medians and spread, and the
// runs that count syncs.
int RunCostOfStoring(const COptions& options) {
  // Progress and errors go to stderr and the report to stdout, so the report can be redirected on
  // its own. It is printed after all the runs, so a failed line-rate run leaves no partial one.
  const std::string strLoadBefore = LoadAverage();
  std::string strWhy;
  std::vector<CLineRateResult> runs;
  for (int nRun = 1; nRun <= options.nRuns; ++nRun) {
    std::fprintf(stderr, "line rate, run %d of %d, %.0f s ...\n", nRun, options.nRuns,
                 options.dSeconds);
    CLineRateResult line;
    if (!RunLineRate(options, line, strWhy)) {
      std::fprintf(stderr, "ts_endtoend_bench: %s\n", strWhy.c_str());
      return 1;
    }
    runs.push_back(line);
  }
  std::vector<CSyncResult> syncs;
  std::string strSyncWhy;
  // Being unable to count syncs does not fail the benchmark: the line-rate figures are printed all
  // the same, with the reason in place of the table.
  if (!RunSyncCounts(options, syncs, strSyncWhy))
    syncs.clear();

  std::printf("Machine: %s; load average %s before the runs, %s after them\n\n", Machine().c_str(),
              strLoadBefore.c_str(), LoadAverage().c_str());
  // runs has at least one entry, because main() comes here only for nRuns above 0 and a failed run
  // has already returned.
  std::printf("Day files on %s under %s.\n\n", runs.front().strFileSystem.c_str(),
              options.strFolderBase.c_str());
  std::printf("Full line rate (%.2f frames/s), %d runs of %.0f s, one after another:\n\n",
              kLineRate, options.nRuns, options.dSeconds);
  std::printf(
      "| run | lines stored | CPU per line (whole life) | CPU per line (fed) | delay to disk "
      "p50 / p99 | delay to stdout p50 / p99 / max | bytes written per line | load average "
      "before |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  bool bAllStored = true;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const CLineRateResult& run = runs[i];
    // One run with a loss is enough to turn the exit status into 1.
    bAllStored = bAllStored && run.AllStored();
    // The lines stored are the smaller of the day file and stdout counts, so a line missing from
    // either is not reported as stored: 2999 records and 3000 stdout lines show as 2999.
    std::printf(
        "| %zu | %llu of %llu%s | %.1f µs | %.1f µs | %.1f / %.1f ms | %.1f / %.1f / %.1f ms | "
        "%.1f | %s |\n",
        i + 1, static_cast<unsigned long long>(std::min(run.nRecords, run.nStdoutLines)),
        static_cast<unsigned long long>(run.nSent), run.AllStored() ? "" : " (LOST OR TORN)",
        run.CpuPerLine() * 1e6, run.FedCpuPerLine() * 1e6, run.dMedianMs, run.dP99Ms,
        run.dStdoutMedianMs, run.dStdoutP99Ms, run.dStdoutMaxMs, run.WriteBytesPerLine(),
        run.strLoadBefore.c_str());
  }
  // Collects one figure from all the runs, in the order of the runs, as input for Percentile().
  const auto figure = [&](const std::function<double(const CLineRateResult&)>& get) {
    std::vector<double> values;
    for (const CLineRateResult& run : runs)
      values.push_back(get(run));
    return values;
  };
  // The order is that of the table's columns, and the two printf calls below pick them by index. A
  // column added or moved here has to be changed in the table heading, the row of each run and
  // both summary rows as well.
  const std::vector<std::vector<double>> columns = {
      figure([](const CLineRateResult& r) { return r.CpuPerLine() * 1e6; }),
      figure([](const CLineRateResult& r) { return r.FedCpuPerLine() * 1e6; }),
      figure([](const CLineRateResult& r) { return r.dMedianMs; }),
      figure([](const CLineRateResult& r) { return r.dP99Ms; }),
      figure([](const CLineRateResult& r) { return r.dStdoutMedianMs; }),
      figure([](const CLineRateResult& r) { return r.dStdoutP99Ms; }),
      figure([](const CLineRateResult& r) { return r.dStdoutMaxMs; }),
      figure([](const CLineRateResult& r) { return r.WriteBytesPerLine(); })};
  std::vector<double> medians, lows, highs;
  for (const std::vector<double>& column : columns) {
    // Each column is summarised by itself, so the medians in one row may come from different runs.
    // With an even number of runs the upper of the two middle values is shown.
    medians.push_back(Percentile(column, 0.5));
    lows.push_back(Percentile(column, 0));
    highs.push_back(Percentile(column, 1));
  }
  std::printf(
      "| **median** | | **%.1f µs** | **%.1f µs** | **%.1f / %.1f ms** | **%.1f / %.1f / %.1f "
      "ms** | **%.1f** | |\n",
      medians[0], medians[1], medians[2], medians[3], medians[4], medians[5], medians[6],
      medians[7]);
  std::printf(
      "| spread (min – max) | | %.1f – %.1f µs | %.1f – %.1f µs | %.1f – %.1f / %.1f – %.1f ms "
      "| %.1f – %.1f / %.1f – %.1f / %.1f – %.1f ms | %.1f – %.1f | |\n\n",
      lows[0], highs[0], lows[1], highs[1], lows[2], highs[2], lows[3], highs[3], lows[4], highs[4],
      lows[5], highs[5], lows[6], highs[6], lows[7], highs[7]);
  PrintSyncCounts(syncs, strSyncWhy);
  return bAllStored ? 0 : 1;
}

}  // namespace

// Returns 0 when the line-rate runs lost nothing, 1 on a loss or a run that could not be carried
// out, and 2 for bad options. SIGPIPE is ignored before any run, so that writing to a pipe whose
// reader has gone returns an error instead of ending the benchmark.
int main(int argc, char** argv) {
  COptions options;
  if (!ParseOptions(argc, argv, options))
    return 2;
  ::signal(SIGPIPE, SIG_IGN);
  if (options.nRuns > 0)
    return RunCostOfStoring(options);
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
  // The comparison is required: without socat or ts the benchmark ends here with an error and no
  // report.
  if (!RunSocatTs(options, pipeline, strWhy)) {
    std::fprintf(stderr, "ts_endtoend_bench: %s\n", strWhy.c_str());
    return 1;
  }
  std::vector<CStepResult> steps;
  std::vector<double> multiples = options.steps;
  // The unpaced step goes last, after the paced ones.
  multiples.push_back(0);
  // No multiples means no steps, and the empty list later ends the report before the table of
  // raised rates.
  if (options.bLineRateOnly)
    multiples.clear();
  for (const double dMultiple : multiples) {
    std::fprintf(stderr, "rate %gx for %.0f s ...\n", dMultiple, options.dStepSeconds);
    CStepResult step;
    if (!RunStep(options, dMultiple, options.dStepSeconds, step, strWhy)) {
      std::fprintf(stderr, "ts_endtoend_bench: %s\n", strWhy.c_str());
      return 1;
    }
    steps.push_back(step);
  }
  std::vector<CSyncResult> syncs;
  std::string strSyncWhy;
  // The option is tested first, so a line-rate-only run does not start strace at all.
  if (!options.bLineRateOnly && !RunSyncCounts(options, syncs, strSyncWhy))
    syncs.clear();

  const double dPerLine =
      line.dCpuSeconds / static_cast<double>(std::max<std::uint64_t>(line.nRecords, 1));
  const double dPipeCpu = pipeline.dSocatCpu + pipeline.dTsCpu;
  // Taken per line that came out, as for the logger, with at least 1 as divisor.
  const double dPipePerLine =
      dPipeCpu / static_cast<double>(std::max<std::uint64_t>(pipeline.nLines, 1));
  std::printf("Machine: %s; load average %s before the run, %s after it\n\n", Machine().c_str(),
              strLoadBefore.c_str(), LoadAverage().c_str());
  if (!options.strLoad.empty())
    std::printf("Load during the run: %s\n\n", options.strLoad.c_str());
  std::printf("Full line rate (%.2f frames/s) for %.0f s:\n\n", kLineRate, options.dSeconds);
  std::printf("| reader | frames sent | lines stored | CPU time | CPU per line | peak memory |\n");
  std::printf("|---|---|---|---|---|---|\n");
  // Torn records are named before lost frames, so a run with both shows as torn.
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
  // Below 1 the logger needs less CPU than the pipeline. 40 µs against 100 µs would print 0.40.
  std::printf("CPU per line, tallyscribe / (socat + ts): %.2f\n\n", dPerLine / dPipePerLine);
  std::printf(
      "tallyscribe from the first frame to the last record (start-up and stop left out): "
      "%.3f s, %.1f µs per line\n\n",
      line.dFedCpuSeconds,
      line.dFedCpuSeconds * 1e6 / static_cast<double>(std::max<std::uint64_t>(line.nRecords, 1)));
  // One row for each process, so the logger, socat and ts are shown with the same columns.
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
  PrintAnnouncedAndWritten(line, options);
  if (!options.bLineRateOnly)
    PrintSyncCounts(syncs, strSyncWhy);

  // The pipeline counts as well: a line lost by socat or ts fails the benchmark even if the logger
  // stored everything.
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
  // Turns false at the first rate that fails and stays so. If 2x and 5x pass, 10x fails and 15x
  // passes, the best rate is 5x.
  bool bAllBelowPassed = true;
  for (const CStepResult& step : steps) {
    // Frames over the time until the last record. It is printed for the unpaced step, while paced
    // steps show their nominal rate.
    const double dFps = static_cast<double>(step.nSent) / step.dSeconds;
    // Four characters of the decimal text are enough for the unpaced multiple: 12.345678 becomes
    // "12.3".
    const std::string strRate =
        step.dMultiple > 0 ? std::to_string(static_cast<int>(step.dMultiple)) + "x"
                           : "unpaced (" + std::to_string(dFps / kLineRate).substr(0, 4) + "x)";
    // The unpaced step is meant to fill the device, so being held back does not count against it;
    // its verdict looks only at whether every frame was stored.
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
    // The unpaced step has no multiple to report and is left out of the search for the best rate.
    if (step.dMultiple > 0) {
      bAllBelowPassed = bAllBelowPassed && step.NoLoss();
      if (bAllBelowPassed)
        dBest = step.dMultiple;
    }
  }
  std::printf("\nHighest rate with zero loss: %gx the line rate (%.0f frames/s)\n", dBest,
              dBest * kLineRate);
  // The raised rates and the sync counts are there to inform and do not change the exit status.
  return bLineRateOk ? 0 : 1;
}
