// The real tallyscribe --headless as it meets the field: readers that stall or go away, ports
// that appear late, folders that are missing, start-up under stress.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/CPtyPair.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;

// The stop's bound; the sanitizers slow every step several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kStopBound = 4s;
#else
constexpr auto kStopBound = 1s;
#endif

std::uintmax_t SizeOf(const std::string& strPath) {
  std::error_code error;
  const auto nSize = std::filesystem::file_size(strPath, error);
  return error ? 0 : nSize;
}

// Sum of the sizes of the day files in a folder.
std::uintmax_t DayFileBytes(const std::string& strFolder) {
  std::uintmax_t nTotal = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder, error)) {
    if (entry.path().extension() == ".CSV")
      nTotal += SizeOf(entry.path().string());
  }
  return nTotal;
}

std::string ReadText(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Frames(std::size_t nFrames) {
  std::string strBytes;
  for (std::size_t i = 0; i < nFrames; ++i)
    strBytes += "123456789";
  return strBytes;
}

class HeadlessFieldTest : public ::testing::Test {
 protected:
  HeadlessFieldTest() {
    m_strOut = m_home.Path() + "/out";
    std::filesystem::create_directories(m_strOut);
  }

  std::map<std::string, std::string> Env() const {
    return {{"XDG_DATA_HOME", m_home.Path() + "/data"}, {"HOME", m_home.Path()}};
  }

  void OpenDevice(CPtyPair& device) {
    std::string strWhy;
    ASSERT_TRUE(device.Open(strWhy)) << strWhy;
  }

  void Start(CChildProcess& logger, const std::vector<std::string>& args) {
    ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, args, Env()));
    ASSERT_TRUE(logger.WaitForStderr("tallyscribe: ")) << logger.Stderr();
  }

  // The settings file of the logger's data folder, naming a port and a folder.
  void WriteIni(const std::string& strPort, const std::string& strFolder) {
    const std::string strIniFolder = m_home.Path() + "/data/TallyScribe";
    std::filesystem::create_directories(strIniFolder);
    std::ofstream(strIniFolder + "/TallyScribe.ini")
        << "[TALLYSCRIBE]\r\nCOMPORT=" << strPort << "\r\nFILEPATH=" << strFolder << "\r\n";
  }

  // SIGTERM ends the run within the stop's bound, cleanly.
  void StopWithinBound(CChildProcess& logger) {
    const auto start = std::chrono::steady_clock::now();
    logger.Signal(SIGTERM);
    const auto nExit = logger.WaitExit(20s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(nExit.has_value()) << logger.Stderr();
    EXPECT_EQ(*nExit, 0) << logger.Stderr();
    EXPECT_LE(took, kStopBound) << logger.Stderr();
    EXPECT_NE(logger.Stderr().find("tallyscribe: stopped"), std::string::npos) << logger.Stderr();
  }

  CTempDir m_home;
  std::string m_strOut;
};

TEST_F(HeadlessFieldTest, StdoutNobodyReadsNeitherStopsTheStoringNorTheStop) {
  CPtyPair device;
  OpenDevice(device);
  CChildProcess logger;
  logger.SetStdout(CChildProcess::EStdout::kUnread);
  Start(logger, {"--headless", "--port", device.SlavePath(), "--folder", m_strOut});

  // Far more than a pipe holds: the logger must go on storing after stdout is full.
  constexpr std::size_t kFrames = 4000;
  ASSERT_TRUE(device.Write(Frames(kFrames), 60s));
  ASSERT_TRUE(WaitFor([&] { return DayFileBytes(m_strOut) == kFrames * 34; }, 60s))
      << DayFileBytes(m_strOut) / 34 << " records\n"
      << logger.Stderr();
  StopWithinBound(logger);
  EXPECT_NE(logger.Stderr().find(std::to_string(kFrames) + " lines stored, 0 frames not stored"),
            std::string::npos)
      << logger.Stderr();
}

TEST_F(HeadlessFieldTest, ClosedStdoutEndsThePrintingAndTheLoggingGoesOn) {
  CPtyPair device;
  OpenDevice(device);
  CChildProcess logger;
  logger.SetStdout(CChildProcess::EStdout::kCloseAfterFirstLine);
  Start(logger, {"--headless", "--port", device.SlavePath(), "--folder", m_strOut});

  ASSERT_TRUE(device.Write(Frames(1)));
  ASSERT_TRUE(logger.WaitForStdoutLines(1)) << logger.Stderr();
  // The next lines meet the closed pipe; each later batch must still reach the file.
  for (std::size_t nBatch = 1; nBatch <= 3; ++nBatch) {
    ASSERT_TRUE(device.Write(Frames(5)));
    ASSERT_TRUE(WaitFor([&] { return DayFileBytes(m_strOut) == (1 + 5 * nBatch) * 34; }))
        << logger.Stderr();
  }
  ASSERT_TRUE(logger.WaitForStderr("stdout was closed")) << logger.Stderr();
  StopWithinBound(logger);
  EXPECT_EQ(logger.Stdout().size(), 33u);
}

// The stop's "N lines not printed on stdout" counts lines, whatever bytes they hold, and
// counts too what was still waiting for stdout at the stop: lines printed whole and lines
// not printed make up the lines stored.
TEST_F(HeadlessFieldTest, LinesNotPrintedOnStdoutAreCountedOnceEach) {
  const std::string strDigits = "123456789";
  // Line feeds among the stored bytes, as a device may send them.
  const std::string strFeeds = "\n1\n23\n4\n\r";
  const struct {
    const char* pszCase;
    const char* pszStdout;  // where stdout goes: a file, or nullptr for a pipe nobody reads
    const std::string& strFrame;
    std::size_t nFrames;
  } cases[] = {
      {"stdout on a full disk", "/dev/full", strDigits, 300},
      {"stdout on a full disk, line feeds in the frames", "/dev/full", strFeeds, 300},
      {"stdout a pipe nobody reads", nullptr, strDigits, 4000},
      {"stdout a pipe nobody reads, line feeds in the frames", nullptr, strFeeds, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CTempDir out;
    CPtyPair device;
    OpenDevice(device);
    CChildProcess logger;
    const std::vector<std::string> args = {"--headless", "--port", device.SlavePath(), "--folder",
                                           out.Path()};
    if (c.pszStdout != nullptr) {
      std::vector<std::string> shell = {"-c", std::string("exec \"$0\" \"$@\" >") + c.pszStdout,
                                        TALLYSCRIBE_EXE};
      shell.insert(shell.end(), args.begin(), args.end());
      ASSERT_TRUE(logger.Start("/bin/sh", shell, Env()));
      ASSERT_TRUE(logger.WaitForStderr("tallyscribe: ")) << logger.Stderr();
    } else {
      logger.SetStdout(CChildProcess::EStdout::kUnread);
      Start(logger, args);
    }
    std::string strFrames;
    for (std::size_t i = 0; i < c.nFrames; ++i)
      strFrames += c.strFrame;
    ASSERT_TRUE(device.Write(strFrames, 60s));
    ASSERT_TRUE(WaitFor([&] { return DayFileBytes(out.Path()) == c.nFrames * 34; }, 60s))
        << DayFileBytes(out.Path()) / 34 << " records\n"
        << logger.Stderr();
    StopWithinBound(logger);

    // Whole lines that reached the reader: each is 33 bytes, line feeds inside or not.
    const std::size_t nPrinted = c.pszStdout ? 0 : logger.TakeUnread().size() / 33;
    const std::string strErr = logger.Stderr();
    const std::string strStopped = strErr.substr(strErr.find("tallyscribe: stopped: "));
    EXPECT_NE(strStopped.find(std::to_string(c.nFrames) + " lines stored, 0 frames not stored"),
              std::string::npos)
        << strStopped;
    EXPECT_NE(strStopped.find(", " + std::to_string(c.nFrames - nPrinted) +
                              " lines not printed on stdout\n"),
              std::string::npos)
        << strStopped << "(" << nPrinted << " printed)";
  }
}

TEST_F(HeadlessFieldTest, PortThatAppearsAfterTheStartIsOpenedWithoutAnyAction) {
  const std::string strLink = m_home.Path() + "/adapter";
  CChildProcess logger;
  Start(logger, {"--headless", "--port", strLink, "--folder", m_strOut});
  EXPECT_NE(logger.Stderr().find("no port (" + strLink), std::string::npos) << logger.Stderr();

  // Plugged in later: a device node appears under the configured name.
  CPtyPair device;
  OpenDevice(device);
  std::filesystem::create_symlink(device.SlavePath(), strLink);
  ASSERT_TRUE(logger.WaitForStderr("now logging to " + m_strOut + " from port " + strLink))
      << logger.Stderr();
  ASSERT_TRUE(device.Write(Frames(2)));
  ASSERT_TRUE(logger.WaitForStdoutLines(2)) << logger.Stderr();
  StopWithinBound(logger);
}

TEST_F(HeadlessFieldTest, MissingFolderIsToldAndStoringResumesWhenItExists) {
  const std::string strFolder = m_home.Path() + "/not-yet";
  CPtyPair device;
  OpenDevice(device);
  CChildProcess logger;
  Start(logger, {"--headless", "--port", device.SlavePath(), "--folder", strFolder});
  const std::string strFirst = logger.Stderr();
  // The first line must not claim a file that cannot be made.
  EXPECT_EQ(strFirst.find("tallyscribe: logging to"), std::string::npos) << strFirst;
  EXPECT_NE(strFirst.find("cannot"), std::string::npos) << strFirst;
  EXPECT_NE(strFirst.find(strFolder), std::string::npos) << strFirst;

  std::filesystem::create_directories(strFolder);
  ASSERT_TRUE(logger.WaitForStderr("storing again")) << logger.Stderr();
  ASSERT_TRUE(device.Write(Frames(2)));
  ASSERT_TRUE(logger.WaitForStdoutLines(2)) << logger.Stderr();
  StopWithinBound(logger);
  EXPECT_EQ(DayFileBytes(strFolder) % 34, 0u);
  EXPECT_GE(DayFileBytes(strFolder), 2u * 34u);
}

TEST_F(HeadlessFieldTest, ControlBytesFromOutsideCannotForgeAStatusLine) {
  const std::string strForged = "x\ntallyscribe: logging to /elsewhere from port ttyS9";
  CChildProcess logger;
  ASSERT_TRUE(logger.Start(
      TALLYSCRIBE_EXE,
      {"--headless", "--folder", m_strOut + "/" + strForged, "--port", "bad\rport"}, Env()));
  ASSERT_TRUE(logger.WaitForStderr("tallyscribe: ")) << logger.Stderr();
  ASSERT_TRUE(logger.WaitForStderr("\n")) << logger.Stderr();
  StopWithinBound(logger);
  std::istringstream lines(logger.Stderr());
  for (std::string strLine; std::getline(lines, strLine);) {
    EXPECT_EQ(strLine.rfind("tallyscribe: ", 0), 0u) << strLine;
    EXPECT_NE(strLine.rfind("tallyscribe: logging to /elsewhere", 0), 0u) << strLine;
    EXPECT_EQ(strLine.find('\r'), std::string::npos) << strLine;
  }
  EXPECT_NE(logger.Stderr().find("x\\ntallyscribe: logging to /elsewhere"), std::string::npos)
      << logger.Stderr();
}

// A device's control bytes reach the day file as sent, and stdout too when it is a pipe; on a
// terminal they are shown escaped, so that a frame can neither move the cursor nor split the
// line.
TEST_F(HeadlessFieldTest, ControlBytesOfAFrameAreShownEscapedOnlyOnATerminal) {
  // Bytes 0..7 of the frame become the line's fields; byte 8 is not stored.
  const std::string strFrame{'\x1b', '\r', '\x07', '1', '2', '\b', '\x1b', '\n', 'Z'};
  const std::string strRawTail("\x1b,\r\x07,12,\b,\x1b\n");
  const struct {
    const char* pszCase;
    CChildProcess::EStdout eStdout;
    std::string strStdoutTail;
  } cases[] = {
      {"pipe", CChildProcess::EStdout::kCollect, strRawTail + "\n"},
      {"terminal", CChildProcess::EStdout::kTerminal, "\\x1B,\\r\\x07,12,\\x08,\\x1B\\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    CTempDir out;
    CPtyPair device;
    OpenDevice(device);
    CChildProcess logger;
    logger.SetStdout(c.eStdout);
    Start(logger, {"--headless", "--port", device.SlavePath(), "--folder", out.Path()});
    ASSERT_TRUE(device.Write(strFrame));
    ASSERT_TRUE(WaitFor([&] { return logger.Stdout().size() >= 20 + c.strStdoutTail.size(); }))
        << logger.Stderr();
    StopWithinBound(logger);
    const std::string strOut = logger.Stdout();
    ASSERT_EQ(strOut.size(), 20 + c.strStdoutTail.size()) << strOut;
    EXPECT_EQ(strOut.substr(20), c.strStdoutTail);
    EXPECT_EQ(DayFileBytes(out.Path()), 34u);
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
      if (entry.path().extension() == ".CSV") {
        EXPECT_EQ(ReadText(entry.path().string()), strOut.substr(0, 20) + strRawTail + "\r\n");
      }
    }
  }
}

// Whatever else goes wrong at the start, "logging to" is the first line, which scripts and
// service managers wait for.
TEST_F(HeadlessFieldTest, AMetricsFileThatCannotBeWrittenIsToldAfterTheFirstLine) {
  CPtyPair device;
  OpenDevice(device);
  CChildProcess logger;
  Start(logger, {"--headless", "--port", device.SlavePath(), "--folder", m_strOut, "--metrics",
                 m_home.Path() + "/missing/m.prom"});
  ASSERT_TRUE(logger.WaitForStderr("m.prom.tmp")) << logger.Stderr();
  StopWithinBound(logger);
  const std::string strErr = logger.Stderr();
  EXPECT_EQ(strErr.rfind("tallyscribe: logging to " + m_strOut, 0), 0u) << strErr;
  EXPECT_NE(strErr.find("\ntallyscribe: cannot write " + m_home.Path() + "/missing/m.prom.tmp"),
            std::string::npos)
      << strErr;
}

// Reads the main thread's blocked-signal mask: SIGTERM is blocked from the moment the program
// holds stop requests back for its clean stop until it waits for them (a wait unblocks them).
bool HoldsStopRequests(int nPid) {
  std::ifstream status("/proc/" + std::to_string(nPid) + "/status");
  for (std::string strLine; std::getline(status, strLine);) {
    if (strLine.rfind("SigBlk:", 0) == 0) {
      const unsigned long long nMask = std::stoull(strLine.substr(7), nullptr, 16);
      return (nMask & (1ULL << (SIGTERM - 1))) != 0;
    }
  }
  return false;
}

TEST_F(HeadlessFieldTest, StopRequestDuringStartUpStopsCleanlyEvenWithAFifoForTheIni) {
  std::filesystem::create_directories(m_home.Path() + "/data/TallyScribe");
  ASSERT_EQ(::mkfifo((m_home.Path() + "/data/TallyScribe/TallyScribe.ini").c_str(), 0600), 0);
  for (const int nSignal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(nSignal == SIGTERM ? "SIGTERM" : "SIGINT");
    CChildProcess logger;
    ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, {"--headless", "--folder", m_strOut}, Env()));
    // Polled without a pause, to send the request while the program is still starting; a
    // start-up faster than the polling only makes this the ordinary stop.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!HoldsStopRequests(logger.Pid()) && logger.Stderr().empty() &&
           std::chrono::steady_clock::now() < end) {
    }
    logger.Signal(nSignal);
    const auto nExit = logger.WaitExit(20s);
    ASSERT_TRUE(nExit.has_value()) << logger.Stderr();
    EXPECT_EQ(*nExit, 0) << logger.Stderr();
    EXPECT_NE(logger.Stderr().find("tallyscribe: stopped"), std::string::npos) << logger.Stderr();
  }
}

TEST_F(HeadlessFieldTest, NoThreadForTheWorkerIsToldAndEndsTheRun) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer cannot lay out its memory under such a stack limit";
#endif
  // A stack limit larger than memory makes every new thread's stack impossible to map.
  CChildProcess logger;
  ASSERT_TRUE(logger.Start("/bin/sh",
                           {"-c", "ulimit -s 1073741824 && exec \"$0\" \"$@\"", TALLYSCRIBE_EXE,
                            "--headless", "--folder", m_strOut},
                           Env()));
  const auto nExit = logger.WaitExit(20s);
  ASSERT_TRUE(nExit.has_value()) << logger.Stderr();
  EXPECT_EQ(*nExit, 1) << logger.Stderr();
  EXPECT_NE(logger.Stderr().find("tallyscribe: cannot start logging: cannot start the worker"),
            std::string::npos)
      << logger.Stderr();
}

TEST_F(HeadlessFieldTest, HangUpReadsTheSettingsAgainAndMovesTheLogging) {
  CPtyPair device;
  OpenDevice(device);
  const auto writeIni = [&](const std::string& strFolder) {
    WriteIni(device.SlavePath(), strFolder);
  };
  writeIni(m_strOut);
  CChildProcess logger;
  Start(logger, {"--headless"});
  ASSERT_TRUE(device.Write(Frames(1)));
  ASSERT_TRUE(logger.WaitForStdoutLines(1)) << logger.Stderr();

  CTempDir second;
  writeIni(second.Path());
  logger.Signal(SIGHUP);
  ASSERT_TRUE(logger.WaitForStderr("now logging to " + second.Path())) << logger.Stderr();
  ASSERT_TRUE(device.Write(Frames(1)));
  ASSERT_TRUE(logger.WaitForStdoutLines(2)) << logger.Stderr();
  StopWithinBound(logger);
  EXPECT_EQ(DayFileBytes(m_strOut), 34u);
  EXPECT_EQ(DayFileBytes(second.Path()), 34u);
}

// Frame i of a numbered stream: its number in eight digits, which the record keeps as they are.
std::string NumberedFrame(std::size_t nFrame) {
  char acFrame[10];
  std::snprintf(acFrame, sizeof acFrame, "%08zux", nFrame % 100000000);
  return std::string(acFrame, 9);
}

// The frame numbers of the records of a folder's day files, oldest file first; -1 for a record
// that is not one of NumberedFrame's.
std::vector<long> RecordedNumbers(const std::string& strFolder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() == ".CSV")
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<long> numbers;
  for (const std::string& strFile : files) {
    std::ifstream in(strFile, std::ios::binary);
    const std::string strText((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    for (std::size_t nAt = 0; nAt + 34 <= strText.size(); nAt += 34) {
      // "YYYY/MM/DD,hh:mm:ss,a,bc,de,f,gh\r\n": the frame's bytes 0 to 7 from offset 20.
      const std::string strRecord = strText.substr(nAt, 34);
      const std::string strDigits = strRecord.substr(20, 1) + strRecord.substr(22, 2) +
                                    strRecord.substr(25, 2) + strRecord.substr(28, 1) +
                                    strRecord.substr(30, 2);
      const bool bDigits = std::all_of(strDigits.begin(), strDigits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; });
      numbers.push_back(bDigits && strRecord.substr(32) == "\r\n" ? std::stol(strDigits) : -1);
    }
  }
  return numbers;
}

// What "tallyscribe --verify" says of each day file of a folder: every exit code and text.
std::string VerifyFolder(const std::string& strFolder,
                         const std::map<std::string, std::string>& env, bool& bAllIntact) {
  std::string strSaid;
  bAllIntact = true;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() != ".CSV")
      continue;
    CChildProcess verify;
    if (!verify.Start(TALLYSCRIBE_EXE, {"--verify", entry.path().string()}, env)) {
      bAllIntact = false;
      return strSaid + "cannot start --verify";
    }
    const auto nExit = verify.WaitExit(60s);
    bAllIntact = bAllIntact && nExit == 0;
    strSaid += "exit " + (nExit ? std::to_string(*nExit) : std::string("none")) + ": " +
               verify.Stdout() + verify.Stderr();
  }
  return strSaid;
}

TEST_F(HeadlessFieldTest, HangUpsWhileTheDeviceSendsKeepEveryFrameInItsPlace) {
  // A new port, as the kernel makes it, fed byte by byte at the line rate while the settings
  // are read again and again and once move the logging to another folder.
  CPtyPair device;
  std::string strWhy;
  ASSERT_TRUE(device.Open(strWhy, CPtyPair::EPort::kAsNew)) << strWhy;
  const auto writeIni = [&](const std::string& strFolder) {
    WriteIni(device.SlavePath(), strFolder);
  };
  writeIni(m_strOut);
  CChildProcess logger;
  Start(logger, {"--headless"});
  ASSERT_NE(logger.Stderr().find("tallyscribe: logging to"), std::string::npos) << logger.Stderr();

  constexpr std::size_t kFrames = 640;  // about 6 s at 9600 baud
  std::atomic<bool> bSent{false};
  std::atomic<bool> bWriteFailed{false};
  // The longest pause inside a frame. A device never pauses there, but this thread can be kept
  // from running on a loaded machine, and the logger drops a frame that stays incomplete for a
  // poll interval.
  std::atomic<std::int64_t> nLongestPauseMs{0};
  std::thread sender([&] {
    for (std::size_t i = 0; i < kFrames && !bWriteFailed; ++i) {
      auto lastByte = std::chrono::steady_clock::now();
      for (const char c : NumberedFrame(i)) {
        const auto pause = std::chrono::steady_clock::now() - lastByte;
        nLongestPauseMs = std::max<std::int64_t>(
            nLongestPauseMs, std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
        if (!device.Write(std::string_view(&c, 1)))
          bWriteFailed = true;
        lastByte = std::chrono::steady_clock::now();
        // One byte's time on the line: 10 bits at 9600 baud.
        std::this_thread::sleep_for(std::chrono::microseconds(1042));
      }
    }
    bSent = true;
  });
  struct CJoin {
    std::thread& thread;
    ~CJoin() {
      if (thread.joinable())
        thread.join();
    }
  } join{sender};

  CTempDir second;
  for (int nReload = 0; nReload < 20 && !bSent; ++nReload) {
    if (nReload == 10) {
      writeIni(second.Path());
      logger.Signal(SIGHUP);
      ASSERT_TRUE(logger.WaitForStderr("now logging to " + second.Path())) << logger.Stderr();
    } else {
      const std::size_t nLines = logger.Stdout().size() / 33;
      logger.Signal(SIGHUP);
      // Each reload is taken up while frames keep coming.
      ASSERT_TRUE(logger.WaitForStdoutLines(nLines + 1)) << logger.Stderr();
    }
  }
  sender.join();
  ASSERT_FALSE(bWriteFailed);
  if (nLongestPauseMs >= 80)
    GTEST_SKIP() << "the device paused " << nLongestPauseMs
                 << " ms inside a frame, as no device does: this machine is too busy to judge";
  ASSERT_TRUE(logger.WaitForStdoutLines(kFrames, 60s)) << logger.Stdout().size() / 33 << " lines\n"
                                                       << logger.Stderr();
  StopWithinBound(logger);
  EXPECT_NE(logger.Stderr().find(std::to_string(kFrames) + " lines stored, 0 frames not stored"),
            std::string::npos)
      << logger.Stderr();

  std::vector<long> numbers = RecordedNumbers(m_strOut);
  const std::vector<long> later = RecordedNumbers(second.Path());
  EXPECT_FALSE(later.empty());
  numbers.insert(numbers.end(), later.begin(), later.end());
  std::vector<long> expected(kFrames);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(numbers, expected);

  for (const std::string& strFolder : {m_strOut, second.Path()}) {
    bool bIntact = false;
    const std::string strSaid = VerifyFolder(strFolder, Env(), bIntact);
    EXPECT_TRUE(bIntact) << strSaid;
  }
}

TEST_F(HeadlessFieldTest, StrayBytesOnAnIdleLineCostNoLaterFrame) {
  CPtyPair device;
  OpenDevice(device);
  CChildProcess logger;
  Start(logger, {"--headless", "--port", device.SlavePath(), "--folder", m_strOut});
  // A glitch: four bytes, then the line stays quiet until the logger has dropped them.
  ASSERT_TRUE(device.Write("~~~~"));
  ASSERT_TRUE(logger.WaitForStderr("4 bytes of an incomplete frame dropped")) << logger.Stderr();
  ASSERT_TRUE(device.Write(NumberedFrame(0) + NumberedFrame(1) + NumberedFrame(2)));
  ASSERT_TRUE(logger.WaitForStdoutLines(3)) << logger.Stderr();
  StopWithinBound(logger);
  EXPECT_EQ(RecordedNumbers(m_strOut), (std::vector<long>{0, 1, 2}));
}

// The folders above strPath that users other than the owner cannot pass through.
std::string ClosedToOthers(const std::filesystem::path& path) {
  std::string strClosed;
  for (auto folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
      strClosed += " " + folder.string();
    if (folder == folder.root_path())
      break;
  }
  return strClosed;
}

// Copies strFile into strFolder for another user to read (and run); the copy's path.
std::string CopyForAll(const std::string& strFile, const std::string& strFolder) {
  const std::filesystem::path copy =
      std::filesystem::path(strFolder) / std::filesystem::path(strFile).filename();
  std::filesystem::copy_file(strFile, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(
      copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  return copy.string();
}

// The sanitizers' options of this process with each suppressions file that they name copied
// into strFolder: a checkout in a private home is out of another user's reach.
void PointSanitizersAtCopies(const std::string& strFolder,
                             std::map<std::string, std::string>& env) {
  for (const char* pszName : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* pszOptions = std::getenv(pszName);
    if (pszOptions == nullptr)
      continue;
    // The sanitizers take ':' or blanks between options.
    std::istringstream options(pszOptions);
    std::string strOption;
    std::string strOptions;
    while (std::getline(options, strOption, ':')) {
      std::istringstream words(strOption);
      std::string strWord;
      while (words >> strWord) {
        const std::string strKey = "suppressions=";
        if (strWord.rfind(strKey, 0) == 0)
          strWord = strKey + CopyForAll(strWord.substr(strKey.size()), strFolder);
        strOptions += (strOptions.empty() ? "" : ":") + strWord;
      }
    }
    env[pszName] = strOptions;
  }
}

TEST_F(HeadlessFieldTest, PortThisUserMayNotOpenSaysWhichGroupToJoin) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to hand the device to a group and run the logger as nobody";
  if (::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "no setpriv to run the logger as another user";
  // nobody runs a copy of the logger from the test's home, which is open to all; the home's
  // own folder must let it through.
  const std::string strClosed = ClosedToOthers(m_home.Path());
  if (!strClosed.empty())
    GTEST_SKIP() << "nobody cannot reach the temporary folder " << m_home.Path()
                 << " through:" << strClosed;
  CPtyPair device;
  OpenDevice(device);
  // A serial device as udev leaves it: root's, readable and writable by its group.
  ASSERT_EQ(::chown(device.SlavePath().c_str(), 0, 20), 0);  // 20: dialout on Debian
  ASSERT_EQ(::chmod(device.SlavePath().c_str(), 0660), 0);
  std::filesystem::permissions(m_home.Path(), std::filesystem::perms::all);
  std::filesystem::permissions(m_strOut, std::filesystem::perms::all);
  auto env = Env();
  const std::string strLogger = CopyForAll(TALLYSCRIBE_EXE, m_home.Path());
  PointSanitizersAtCopies(m_home.Path(), env);

  CChildProcess logger;
  ASSERT_TRUE(logger.Start("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", strLogger,
                            "--headless", "--port", device.SlavePath(), "--folder", m_strOut},
                           env));
  ASSERT_TRUE(logger.WaitForStderr("tallyscribe: ")) << logger.Stderr();
  ASSERT_TRUE(logger.WaitForStderr("\n")) << logger.Stderr();
  EXPECT_NE(logger.Stderr().find("the device belongs to group"), std::string::npos)
      << logger.Stderr();
  EXPECT_NE(logger.Stderr().find("sudo usermod -aG "), std::string::npos) << logger.Stderr();
  StopWithinBound(logger);
}

// A service manager's notification socket, owned by the test.
class CNotifySocket {
 public:
  explicit CNotifySocket(const std::string& strPath) : m_strPath(strPath) {
    m_nFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strPath.copy(address.sun_path, sizeof address.sun_path - 1);
    m_bBound =
        m_nFd >= 0 && ::bind(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval timeout{0, 100 * 1000};
    (void)::setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~CNotifySocket() {
    if (m_nFd >= 0)
      ::close(m_nFd);
  }
  bool IsBound() const { return m_bBound; }
  // Waits for a message that contains strText; every message received is kept.
  bool WaitFor(const std::string& strText, std::chrono::milliseconds deadline = 20s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    do {
      char buffer[4096];
      const ssize_t nGot = ::recv(m_nFd, buffer, sizeof buffer, 0);
      if (nGot > 0) {
        m_messages.emplace_back(buffer, static_cast<std::size_t>(nGot));
        if (m_messages.back().find(strText) != std::string::npos)
          return true;
      }
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  const std::vector<std::string>& Messages() const { return m_messages; }

 private:
  std::string m_strPath;
  int m_nFd = -1;
  bool m_bBound = false;
  std::vector<std::string> m_messages;
};

TEST_F(HeadlessFieldTest, TellsTheServiceManagerItIsReadyAliveAndStopping) {
#if !TALLYSCRIBE_HAS_SYSTEMD
  GTEST_SKIP() << "built without libsystemd: nothing is sent";
#endif
  CNotifySocket notify(m_home.Path() + "/notify");
  ASSERT_TRUE(notify.IsBound());
  CChildProcess logger;
  auto env = Env();
  env["NOTIFY_SOCKET"] = m_home.Path() + "/notify";
  env["WATCHDOG_USEC"] = "200000";  // a ping at least every 100 ms is asked for
  ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, {"--headless", "--folder", m_strOut}, env));
  ASSERT_TRUE(notify.WaitFor("READY=1")) << logger.Stderr();
  EXPECT_NE(notify.Messages().back().find("STATUS=logging to " + m_strOut), std::string::npos)
      << notify.Messages().back();
  // The idle worker wakes every half second; each pass that is due pings.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(notify.WaitFor("WATCHDOG=1")) << "ping " << i;
  logger.Signal(SIGTERM);
  ASSERT_TRUE(notify.WaitFor("STOPPING=1"));
  EXPECT_EQ(logger.WaitExit(), 0);
}

}  // namespace
