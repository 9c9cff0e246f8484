// FIFOs put where the logger or the verifier opens a file: nothing may wait for a peer that
// never comes. Each case fails by a deadline, never by hanging the suite.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr char kFifoWords[] = ": it is a FIFO, not a regular file";

void MakeFifo(const std::string& strPath) {
  ASSERT_EQ(::mkfifo(strPath.c_str(), 0644), 0) << strPath;
}

bool IsFifo(const std::string& strPath) {
  struct stat info {};
  return ::lstat(strPath.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::string SealKeyFolder(const CLoggerHarness& harness) {
  return harness.Home() + "/data/TallyScribe";
}

// Runs the program with the harness's home to its end; nothing when it did not end in time.
std::optional<int> RunToEnd(CChildProcess& child, const CLoggerHarness& harness,
                            const std::vector<std::string>& args) {
  if (!child.Start(TALLYSCRIBE_EXE, args, harness.Env()))
    return std::nullopt;
  return child.WaitExit();
}

TEST(NonRegularFileTest, AFifoInTheMetricsTemporaryFilesPlaceIsToldAndTheStopEnds) {
  CTempDir out;
  const std::string strMetrics = out.File("m.prom");
  MakeFifo(strMetrics + ".tmp");
  CLoggerHarness harness;
  std::string strWhy;
  ASSERT_TRUE(harness.Start({"--folder", out.Path(), "--metrics", strMetrics}, strWhy)) << strWhy;
  EXPECT_TRUE(harness.Logger().WaitForStderr("cannot write " + strMetrics + ".tmp" + kFifoWords +
                                             "; the logging goes on"))
      << harness.Logger().Stderr();
  ASSERT_TRUE(harness.Send(0, 5));
  EXPECT_TRUE(harness.Settle());
  EXPECT_EQ(harness.Stop(), 0) << "the stop waited for the FIFO";
  EXPECT_EQ(DataFrameNumbers(ReadStoredRecords(out.Path()).lines),
            (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(IsFifo(strMetrics + ".tmp")) << "someone else's FIFO was removed";
}

TEST(NonRegularFileTest, AFifoAsTheSealKeyIsToldAndTheLoggerLogsUnsealed) {
  CTempDir out;
  CLoggerHarness harness;
  std::filesystem::create_directories(SealKeyFolder(harness));
  const std::string strKey = SealKeyFolder(harness) + "/seal.key";
  MakeFifo(strKey);
  std::string strWhy;
  ASSERT_TRUE(harness.Start({"--folder", out.Path()}, strWhy)) << "no first status line";
  EXPECT_TRUE(harness.Logger().WaitForStderr("cannot seal the day files: cannot read " + strKey +
                                             kFifoWords))
      << harness.Logger().Stderr();
  ASSERT_TRUE(harness.Send(0, 3));
  EXPECT_TRUE(harness.Settle());
  EXPECT_EQ(harness.Stop(), 0);
  EXPECT_EQ(DataFrameNumbers(ReadStoredRecords(out.Path()).lines),
            (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_TRUE(IsFifo(strKey));
}

// --verify and --public-key with a FIFO in the place of each file they read.
TEST(NonRegularFileTest, SealCommandsRefuseAFifoInsteadOfWaitingForAWriter) {
  CTempDir dir;
  CLoggerHarness keyHome;  // its home holds the key pair that --public-key prints
  CChildProcess printKey;
  ASSERT_EQ(RunToEnd(printKey, keyHome, {"--public-key"}), 0) << printKey.Stderr();
  const std::string strPublic = dir.File("seal.pub");
  std::ofstream(strPublic) << printKey.Stdout();
  const std::string strDay = dir.File("20261217.CSV");
  std::ofstream(strDay) << "2026-12-17,10:00:00,1,00,AA,0,00\r\n";

  const std::string strFifoDay = dir.File("fifo.CSV");
  MakeFifo(strFifoDay);
  const std::string strFifoKey = dir.File("fifo.pub");
  MakeFifo(strFifoKey);
  const std::string strDaySealed = dir.File("20261218.CSV");
  std::ofstream(strDaySealed) << "2026-12-18,10:00:00,1,00,AA,0,00\r\n";
  MakeFifo(strDaySealed + ".seal");
  CLoggerHarness fifoKeyHome;
  std::filesystem::create_directories(SealKeyFolder(fifoKeyHome));
  const std::string strFifoSecret = SealKeyFolder(fifoKeyHome) + "/seal.key";
  MakeFifo(strFifoSecret);

  const struct {
    const char* pszName;
    const CLoggerHarness& home;
    std::vector<std::string> args;
    int nExit;
    std::string strSays;  // on stdout or stderr
  } cases[] = {
      {"day file",
       keyHome,
       {"--verify", strFifoDay, "--public-key", strPublic},
       4,
       strFifoDay + ": CANNOT CHECK: cannot read the file" + kFifoWords},
      {"seal",
       keyHome,
       {"--verify", strDaySealed, "--public-key", strPublic},
       4,
       "cannot read " + strDaySealed + ".seal" + kFifoWords},
      {"public key",
       keyHome,
       {"--verify", strDay, "--public-key", strFifoKey},
       4,
       "cannot check with the public key " + strFifoKey + ": cannot read " + strFifoKey +
           kFifoWords},
      {"seal key of --public-key",
       fifoKeyHome,
       {"--public-key"},
       1,
       "cannot print the public key: cannot read " + strFifoSecret + kFifoWords},
  };
  for (const auto& c : cases) {
    CChildProcess child;
    EXPECT_EQ(RunToEnd(child, c.home, c.args), c.nExit) << c.pszName << " (none: it hung)";
    EXPECT_NE((child.Stdout() + child.Stderr()).find(c.strSays), std::string::npos)
        << c.pszName << ": " << child.Stdout() << child.Stderr();
  }
  for (const std::string& strFifo : {strFifoDay, strFifoKey, strDaySealed + ".seal", strFifoSecret})
    EXPECT_TRUE(IsFifo(strFifo)) << strFifo;
}

// A check that cannot go on (here: its output is not read) still ends at SIGINT or SIGTERM,
// like any command-line tool.
TEST(NonRegularFileTest, AVerifyEndsAtAStopSignal) {
  CTempDir dir;
  CLoggerHarness home;
  CChildProcess printKey;
  ASSERT_EQ(RunToEnd(printKey, home, {"--public-key"}), 0) << printKey.Stderr();
  const std::string strPublic = dir.File("seal.pub");
  std::ofstream(strPublic) << printKey.Stdout();
  // More verdict lines than a pipe holds: the check waits on its stdout for good.
  std::vector<std::string> args = {"--verify"};
  for (int n = 0; n < 3000; ++n)
    args.push_back(dir.File("missing-day-file-" + std::to_string(n) + ".CSV"));
  args.insert(args.end(), {"--public-key", strPublic});
  for (const int nSignal : {SIGTERM, SIGINT}) {
    CChildProcess verify;
    verify.SetStdout(CChildProcess::EStdout::kUnread);
    ASSERT_TRUE(verify.Start(TALLYSCRIBE_EXE, args, home.Env()));
    // Its first verdicts show that it is checking: a signal then reaches the check itself.
    std::string strTaken;
    ASSERT_TRUE(WaitFor([&] {
      strTaken += verify.TakeUnread();
      return !strTaken.empty();
    }));
    verify.Signal(nSignal);
    EXPECT_EQ(verify.WaitExit(std::chrono::seconds(10)), 128 + nSignal)
        << "signal " << nSignal << " was held back";
  }
}

// The .minisig of the day that ends is written at the day change: a FIFO in its temporary
// file's place costs the signature, told, and never the frames of the new day.
TEST(NonRegularFileTest, AFifoInTheMinisigTemporaryFilesPlaceAtMidnightStopsNoStoring) {
  // A loaded machine may start the logger too late for the first frames to come before
  // midnight: the run is then made again with midnight farther away.
  for (const long nMargin : {6L, 20L, 60L}) {
    SCOPED_TRACE("midnight " + std::to_string(nMargin) + " s after the start");
    CTempDir out;
    CLoggerHarness harness;
    std::string strToday;
    std::time_t midnight = 0;
    harness.SetEnv("TZ", ZoneWithMidnightIn(nMargin, strToday, midnight));
    const std::string strDay = out.File(strToday + ".CSV");
    const std::string strFifo = strDay + ".minisig.tmp";
    MakeFifo(strFifo);
    std::string strWhy;
    ASSERT_TRUE(harness.Start({"--folder", out.Path()}, strWhy)) << strWhy;
    ASSERT_TRUE(harness.Send(0, 10));
    ASSERT_TRUE(harness.Settle());
    // Settled before midnight: the first frames are in the day file that ends.
    if (std::time(nullptr) >= midnight) {
      ASSERT_EQ(harness.Stop(), 0);
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > midnight; }, std::chrono::seconds(90)));
    ASSERT_TRUE(harness.Send(10, 10));
    EXPECT_TRUE(harness.Settle()) << "storing stopped at midnight";
    EXPECT_TRUE(harness.Logger().WaitForStderr("cannot write " + strFifo + kFifoWords))
        << harness.Logger().Stderr();
    EXPECT_EQ(harness.Stop(), 0);
    std::vector<std::uint64_t> expected;
    AppendRange(expected, 0, 20);
    EXPECT_EQ(DataFrameNumbers(ReadStoredRecords(out.Path()).lines), expected);
    EXPECT_EQ(DataFrameNumbers(harness.StdoutLines()), expected);
    EXPECT_TRUE(IsFifo(strFifo));
    return;
  }
  FAIL() << "the logger never stored its first frames before midnight";
}

}  // namespace
