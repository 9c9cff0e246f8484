// Forwarding benchmark: what publishing every stored line to a broker on this host adds to the
// logger's CPU at the line rate, and how long a one-hour backlog takes to reach a subscriber.
// Prints a Markdown report on stdout; see docs/performance.md.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/endtoend/BenchCommon.h"
#include "bench/endtoend/CBenchProcess.h"
#include "bench/endtoend/CPipeReader.h"
#include "logstore/LogLine.h"
#include "platform/posix/CPtyPair.h"
#include "simulator/CDeviceSimulator.h"
#include "tests/forward/CMosquittoBroker.h"
#include "tests/forward/CMqttSubscriber.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The logger publishes to this topic and both subscribers listen on it, so the two sides have to
// use the same constant.
constexpr const char* kTopic = "tallyscribe/bench/forward";
constexpr auto kPaceStep = milliseconds(10);

struct COptions {
  double dSeconds = 60;
  double dIdleSeconds = 20;
  // One hour at the line rate: 3600 s at 106.67 frames/s is 384000 records.
  std::uint64_t nBacklog = 384000;
  std::string strLoad;  // what else ran on the machine, for the report
  std::string strFolderBase = "/var/tmp";
};

// Each option takes the argument after it, which ++i consumes. An unknown option, or one at the
// end without its value, returns false, and main then prints the usage and exits with 2.
bool ParseOptions(int argc, char** argv, COptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    const bool bHasValue = i + 1 < argc;
    if (strArg == "--seconds" && bHasValue)
      options.dSeconds = std::atof(argv[++i]);
    else if (strArg == "--idle-seconds" && bHasValue)
      options.dIdleSeconds = std::atof(argv[++i]);
    else if (strArg == "--backlog" && bHasValue)
      options.nBacklog = std::strtoull(argv[++i], nullptr, 10);
    else if (strArg == "--load" && bHasValue)
      options.strLoad = argv[++i];
    else if (strArg == "--folder-base" && bHasValue)
      options.strFolderBase = argv[++i];
    else
      return false;
  }
  // atof and strtoull return 0 for text that is not a number, so a mistyped --seconds or --backlog
  // is refused here too.
  return options.dSeconds > 0 && options.nBacklog > 0;
}

// The local date with the time fields at zero, which is the midnight that WriteBacklog counts its
// stamps from.
CLocalTime Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0};
}

// Counts by file size without reading the lines, so it is cheap enough to poll while the logger
// writes. Files such as .CSV.seal have another extension and are left out.
std::uint64_t RecordsIn(const std::string& strFolder) {
  std::uint64_t nBytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() == ".CSV")
      nBytes += entry.file_size();
  }
  // The integer division drops a record that is only partly written.
  return nBytes / kRecordSize;
}

// One run of the real logger in a scratch folder of its own (day files in out/, its home in
// data/), forwarding to strUrl when that is not empty.
class CForwardRun {
 public:
  explicit CForwardRun(const std::string& strFolderBase)
      : m_scratch(strFolderBase), m_stderr(true) {
    // The folders exist from construction on, because RunBacklog puts its day file into Out()
    // before the logger starts.
    std::filesystem::create_directories(Out());
    std::filesystem::create_directories(m_scratch.Path() + "/data");
  }
  std::string Out() const { return m_scratch.Path() + "/out"; }

  // Returns only when the logger has printed that it is ready, so callers can feed frames or take
  // times at once. On failure strWhy holds the reason.
  bool Start(const std::string& strUrl, std::string& strWhy) {
    if (!m_pty.Open(strWhy))
      return false;
    if (!m_stderr.Open()) {
      strWhy = "no pipe";
      return false;
    }
    // The logger opens the slave end of the pseudo-terminal as its serial port; FeedAtLineRate
    // writes the frames through the same pair.
    std::vector<std::string> argv = {TALLYSCRIBE_EXE,   "--headless", "--port",
                                     m_pty.SlavePath(), "--folder",   Out()};
    if (!strUrl.empty()) {
      for (const char* pszArg : {"--mqtt", strUrl.c_str(), "--mqtt-topic", kTopic})
        argv.emplace_back(pszArg);
    }
    // Both variables point into the scratch folder, which keeps the user's own data out of the run
    // and the runs apart from each other.
    const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", m_scratch.Path() + "/data"},
                                                    {"HOME", m_scratch.Path()}};
    if (!m_process.Start(argv, env, -1, -1, m_stderr.WriteEnd())) {
      strWhy = "cannot start " TALLYSCRIBE_EXE;
      return false;
    }
    m_stderr.StartReading();
    // With a broker the run counts as ready only at "reached:", which is also where RunBacklog
    // takes its second start time. Without one, the line about logging is enough.
    const char* pszReady = strUrl.empty() ? "tallyscribe: logging to" : "reached:";
    if (!m_stderr.WaitForText(pszReady, milliseconds(60000))) {
      strWhy = "the logger did not start: " + m_stderr.Text();
      return false;
    }
    return true;
  }

  // Frames at the line rate for dSeconds, written as they fall due; how many were sent.
  std::uint64_t FeedAtLineRate(double dSeconds) {
    const auto start = Clock::now();
    const auto nTotal =
        static_cast<std::uint64_t>(dSeconds * CDeviceSimulator::kLineRateFramesPerSecond);
    std::uint64_t nSent = 0;
    while (nSent < nTotal) {
      const std::chrono::duration<double> elapsed = Clock::now() - start;
      // What is due comes from the time since the start, not from the number of passes, so a sleep
      // that lasts too long is made up in the next pass. After 0.5 s, 53 frames are due; if 51
      // were sent, this pass writes two. The minimum stops the feed at nTotal.
      const auto nDue = std::min<std::uint64_t>(
          nTotal,
          static_cast<std::uint64_t>(elapsed.count() * CDeviceSimulator::kLineRateFramesPerSecond));
      std::string strBytes;
      for (; nSent < nDue; ++nSent) {
        const SerialFrame frame = CDeviceSimulator::MakeFrame(nSent);
        strBytes.append(frame.abBytes.begin(), frame.abBytes.end());
      }
      // A pass in which no frame fell due writes nothing. A failed write ends the feed early.
      if (!strBytes.empty() && !m_pty.Write(strBytes))
        break;
      std::this_thread::sleep_for(kPaceStep);
    }
    return nSent;
  }

  // Asks the logger to end with SIGTERM and fills the usage while waiting for it. The stderr
  // reader is joined after that, when the process that writes to the pipe has gone.
  CProcessUse Stop() {
    CProcessUse use;
    m_process.Signal(SIGTERM);
    (void)m_process.Wait(use);
    m_stderr.Join();
    return use;
  }
  std::string Stderr() const { return m_stderr.Text(); }

 private:
  // Members are destroyed in reverse order, so the scratch folder, declared first, outlives the
  // process, the pipe and the terminal that use it.
  CScratchDir m_scratch;
  CPtyPair m_pty;
  CPipeReader m_stderr;
  CBenchProcess m_process;
};

struct CLineRateResult {
  std::uint64_t nStored = 0;
  std::uint64_t nDelivered = 0;  // distinct lines the subscriber got
  CProcessUse use;
  // Stays at -1 in a run without a broker, and the report then shows a dash.
  double dBrokerCpu = -1;
  bool bOk = false;
};

// A null pBroker makes this the baseline run: no subscriber, no --mqtt, and success depends on the
// stored lines alone. An early return leaves bOk false.
CLineRateResult RunAtLineRate(const COptions& options, CMosquittoBroker* pBroker) {
  CLineRateResult result;
  CMqttSubscriber subscriber("tallyscribe-bench-rate");
  // The subscription comes before the logger starts, so that the first published lines are not
  // missed.
  if (pBroker != nullptr && !subscriber.Subscribe(pBroker->Port(), kTopic)) {
    std::fprintf(stderr, "cannot subscribe\n");
    return result;
  }
  CForwardRun run(options.strFolderBase);
  std::string strWhy;
  if (!run.Start(pBroker != nullptr ? pBroker->Url() : std::string(), strWhy)) {
    std::fprintf(stderr, "%s\n", strWhy.c_str());
    return result;
  }
  // Read after the logger has connected, so the broker's figure leaves out the cost of the
  // connection.
  const double dBrokerBefore = pBroker != nullptr ? CpuSecondsOf(pBroker->Pid()) : 0;
  const std::uint64_t nSent = run.FeedAtLineRate(options.dSeconds);
  (void)WaitUntil([&] { return RecordsIn(run.Out()) >= nSent; }, milliseconds(20000));
  // The wait above ends when all sent frames are in the day files or after 20 s. Either way the
  // count is taken as it stands, and a shortfall shows in bOk.
  result.nStored = RecordsIn(run.Out());
  if (pBroker != nullptr) {
    (void)subscriber.WaitForKeys(result.nStored, std::chrono::seconds(60));
    result.nDelivered = subscriber.KeyCount();
    result.dBrokerCpu = CpuSecondsOf(pBroker->Pid()) - dBrokerBefore;
  }
  // The logger is stopped only after the wait for the subscriber, since stopping it sooner could
  // cut off lines it still has to forward.
  result.use = run.Stop();
  result.bOk = result.nStored == nSent && (pBroker == nullptr || result.nDelivered == nSent);
  return result;
}

// The logger with its port open and no frames for dIdleSeconds: what it costs to wait.
CProcessUse RunIdle(const COptions& options, const CMosquittoBroker* pBroker) {
  CForwardRun run(options.strFolderBase);
  std::string strWhy;
  if (!run.Start(pBroker != nullptr ? pBroker->Url() : std::string(), strWhy)) {
    std::fprintf(stderr, "%s\n", strWhy.c_str());
    return {};
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(options.dIdleSeconds));
  return run.Stop();
}

// Both times stay at -1 unless every record reached the subscriber in time; main takes a negative
// dSecondsToAll as failure.
struct CBacklogResult {
  std::uint64_t nRecords = 0;
  std::uint64_t nDelivered = 0;
  std::uint64_t nMessages = 0;
  double dSecondsToAll = -1;      // from the logger's start to the subscriber's last line
  double dSecondsConnected = -1;  // from "reached:" on
  CProcessUse use;
  double dBrokerCpu = -1;
};

// A day file of today with nRecords whole records, stamped from midnight on at the line rate.
bool WriteBacklog(const std::string& strFolder, std::uint64_t nRecords) {
  // The date is read once, so that the file name and all stamps agree even if midnight passes
  // meanwhile.
  const CLocalTime today = Today();
  std::ofstream file(strFolder + "/" + MakeDayFileName(today, false), std::ios::binary);
  std::string strChunk;
  for (std::uint64_t n = 0; n < nRecords; ++n) {
    CLocalTime stamp = today;
    const auto nSecond =
        static_cast<int>(static_cast<double>(n) / CDeviceSimulator::kLineRateFramesPerSecond);
    // Record 200100 falls in second 1875, which gives 00:31:15. The hour wraps after 24, so a
    // backlog longer than a day still gets valid times.
    stamp.nHour = nSecond / 3600 % 24;
    stamp.nMinute = nSecond / 60 % 60;
    stamp.nSecond = nSecond % 60;
    const LogLine line = LogLine::FromFrame(CDeviceSimulator::MakeFrame(n), stamp);
    strChunk.append(line.acRecord.begin(), line.acRecord.end());
  }
  file << strChunk;
  // A failed open has already put the stream into its fail state, so this one test covers both the
  // open and the write.
  return static_cast<bool>(file);
}

CBacklogResult RunBacklog(const COptions& options, CMosquittoBroker& broker) {
  CBacklogResult result;
  result.nRecords = options.nBacklog;
  CMqttSubscriber subscriber("tallyscribe-bench-backlog");
  if (!subscriber.Subscribe(broker.Port(), kTopic)) {
    std::fprintf(stderr, "cannot subscribe\n");
    return result;
  }
  CForwardRun run(options.strFolderBase);
  // The file has to be in place before Start, so that the logger finds the records as a backlog.
  // Writing it is not part of the measured time.
  if (!WriteBacklog(run.Out(), options.nBacklog)) {
    std::fprintf(stderr, "cannot write the backlog\n");
    return result;
  }
  // Unlike in RunAtLineRate, this is read before the logger starts, because lines may already flow
  // while Start waits for "reached:".
  const double dBrokerBefore = CpuSecondsOf(broker.Pid());
  const auto start = Clock::now();
  std::string strWhy;
  if (!run.Start(broker.Url(), strWhy)) {
    std::fprintf(stderr, "%s\n", strWhy.c_str());
    return result;
  }
  const auto connected = Clock::now();
  // If 600 s pass first, the times stay at -1, but the counts and CPU figures below are still
  // filled in for the report.
  if (subscriber.WaitForKeys(options.nBacklog, std::chrono::seconds(600))) {
    const auto end = Clock::now();
    result.dSecondsToAll = std::chrono::duration<double>(end - start).count();
    result.dSecondsConnected = std::chrono::duration<double>(end - connected).count();
  }
  result.nDelivered = subscriber.KeyCount();
  result.nMessages = subscriber.MessageCount();
  result.dBrokerCpu = CpuSecondsOf(broker.Pid()) - dBrokerBefore;
  result.use = run.Stop();
  return result;
}

// For example, 0.64 s over 6400 lines is 100 µs per line. No lines gives 0 instead of a division
// by zero.
double PerLineUs(double dSeconds, std::uint64_t nLines) {
  return nLines == 0 ? 0 : dSeconds * 1e6 / static_cast<double>(nLines);
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: ts_forward_bench [--seconds N] [--idle-seconds N] [--backlog RECORDS] "
                 "[--load TEXT] "
                 "[--folder-base DIR]\n");
    return 2;
  }
  // Declared before the broker, so the folder is removed only after the broker object is
  // destroyed.
  CScratchDir brokerFolder(options.strFolderBase);
  CMosquittoBroker broker(brokerFolder.Path());
  std::string strWhy;
  if (!broker.Start(strWhy)) {
    std::fprintf(stderr, "%s\n", strWhy.c_str());
    return 1;
  }
  const std::string strLoadBefore = LoadAverage();

  // The runs follow one another and never overlap, so they do not compete for the processor. One
  // broker serves all those that forward.
  const CLineRateResult without = RunAtLineRate(options, nullptr);
  const CLineRateResult with = RunAtLineRate(options, &broker);
  const CProcessUse idleWithout = RunIdle(options, nullptr);
  const CProcessUse idleWith = RunIdle(options, &broker);
  const CBacklogResult backlog = RunBacklog(options, broker);

  std::printf("# Forwarding to a broker\n\n");
  std::printf("Machine: %s; load average %s before the runs, %s after them%s%s\n\n",
              Machine().c_str(), strLoadBefore.c_str(), LoadAverage().c_str(),
              options.strLoad.empty() ? "" : "; ", options.strLoad.c_str());
  std::printf("## At the line rate (%.0f s each, %.1f frames/s)\n\n", options.dSeconds,
              CDeviceSimulator::kLineRateFramesPerSecond);
  std::printf(
      "| run | lines stored | lines at the subscriber | logger CPU s (user+sys) | "
      "logger CPU per line | broker CPU per line |\n|---|---|---|---|---|---|\n");
  for (const auto& [pszName, pResult] :
       {std::pair{"without --mqtt", &without}, std::pair{"with --mqtt", &with}}) {
    // Adding 0.5 before the cast rounds the broker's figure to the nearest microsecond. The
    // temporary strings behind c_str() live until printf returns.
    std::printf("| %s | %llu | %s | %.2f | %.1f µs | %s |\n", pszName,
                static_cast<unsigned long long>(pResult->nStored),
                pResult == &without ? "-" : std::to_string(pResult->nDelivered).c_str(),
                pResult->use.dCpuSeconds, PerLineUs(pResult->use.dCpuSeconds, pResult->nStored),
                pResult->dBrokerCpu < 0
                    ? "-"
                    : (std::to_string(static_cast<int>(
                           PerLineUs(pResult->dBrokerCpu, pResult->nStored) + 0.5)) +
                       " µs")
                          .c_str());
  }
  const double dWithout = PerLineUs(without.use.dCpuSeconds, without.nStored);
  const double dWith = PerLineUs(with.use.dCpuSeconds, with.nStored);
  // With 200 µs without and 230 µs with forwarding this prints 30.0 µs and +15 %. A baseline of
  // zero prints 0 % instead of dividing by it.
  std::printf("\nForwarding adds %.1f µs per line, %+.0f %% (goal: at most +20 %%)%s\n\n",
              dWith - dWithout, dWithout > 0 ? (dWith / dWithout - 1) * 100 : 0.0,
              without.bOk && with.bOk ? "" : "; WARNING: not every line was stored or delivered");

  std::printf(
      "## Idle (%.0f s each: port open, no frames)\n\n| run | logger CPU s (user+sys) | "
      "share of a core |\n|---|---|---|\n",
      options.dIdleSeconds);
  for (const auto& [pszName, pUse] :
       {std::pair{"without --mqtt", &idleWithout}, std::pair{"with --mqtt", &idleWith}}) {
    std::printf("| %s | %.2f | %.2f %% |\n", pszName, pUse->dCpuSeconds,
                pUse->dCpuSeconds / options.dIdleSeconds * 100);
  }
  std::printf("\n");

  std::printf("## A one-hour backlog (%llu records in today's day file, no cursor)\n\n",
              static_cast<unsigned long long>(backlog.nRecords));
  std::printf(
      "| lines at the subscriber | messages (with duplicates) | start to last line | "
      "connected to last line | lines/s | logger CPU s | broker CPU s |\n"
      "|---|---|---|---|---|---|---|\n");
  // The rate is taken over the time from the logger's start, so start-up counts against it: 384000
  // lines in 48 s are 8000 lines/s.
  std::printf("| %llu | %llu | %.1f s | %.1f s | %.0f | %.2f | %.2f |\n",
              static_cast<unsigned long long>(backlog.nDelivered),
              static_cast<unsigned long long>(backlog.nMessages), backlog.dSecondsToAll,
              backlog.dSecondsConnected,
              backlog.dSecondsToAll > 0
                  ? static_cast<double>(backlog.nDelivered) / backlog.dSecondsToAll
                  : 0.0,
              backlog.use.dCpuSeconds, backlog.dBrokerCpu);
  std::printf("\nGoal: the whole backlog at the subscriber within 60 s%s\n",
              backlog.dSecondsToAll < 0 ? " (not all arrived within 600 s)" : "");
  // The exit code tells whether all lines arrived, not whether the CPU and time goals were met;
  // those are for the reader of the report.
  return without.bOk && with.bOk && backlog.dSecondsToAll >= 0 ? 0 : 1;
}
