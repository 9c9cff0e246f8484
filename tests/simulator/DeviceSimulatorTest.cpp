/*
 * Checks the simulated serial device at two levels: as an object inside the test process and as a
 * separate program. The in-process tests open the simulator's pseudo-terminal as a serial port,
 * poll frames from it and compare them with MakeFrame, which gives the expected bytes for an
 * index. The program tests start the executable with its stdout on a pipe, take the device path
 * from its first line and judge it by its output, its link and its exit code.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/SerialLink.h"
#include "platform/SerialDevice.h"
#include "simulator/CDeviceSimulator.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

extern char** environ;

namespace {

std::string Text(const SerialFrame& frame) {
  return std::string(frame.abBytes.begin(), frame.abBytes.end());
}

// Polls the port the way the logger does until nCount frames came or the deadline passed.
std::vector<std::string> ReadFrames(CSerialDevice& device, std::size_t nCount) {
  std::vector<std::string> frames;
  // One assembler serves all the polls, so a frame that arrives in pieces is not lost between two
  // of them.
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  WaitFor([&] {
    (void)PollPort(
        device, assembler, [&](const SerialFrame& frame) { frames.push_back(Text(frame)); },
        nDropped);
    // One poll may bring several frames, so the result can exceed nCount, and it falls short when
    // the deadline passes. ExpectFramesInOrder compares the exact count and catches both.
    return frames.size() >= nCount;
  });
  return frames;
}

// Up to nBytes from a terminal opened as it is, without a serial port's set-up, until the
// deadline passes.
std::string ReadPlain(const std::string& strPath, std::size_t nBytes) {
  // O_NONBLOCK makes read return when nothing is waiting, so the deadline gets checked; O_NOCTTY
  // keeps the terminal from becoming this process's controlling terminal.
  const int nFd = ::open(strPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (nFd < 0)
    return {};
  std::string strRead;
  WaitFor([&] {
    char buffer[4096];
    ssize_t nGot = 0;
    while ((nGot = ::read(nFd, buffer, sizeof buffer)) > 0)
      strRead.append(buffer, static_cast<std::size_t>(nGot));
    return strRead.size() >= nBytes;
  });
  ::close(nFd);
  return strRead;
}

// A failed ASSERT leaves only this helper, not the test that called it. The size is compared
// first, which keeps frames[i] in range.
void ExpectFramesInOrder(const std::vector<std::string>& frames, std::size_t nCount,
                         unsigned char byLastByte, const char* pszCase) {
  ASSERT_EQ(nCount, frames.size()) << pszCase;
  for (std::size_t i = 0; i < nCount; ++i) {
    ASSERT_EQ(Text(CDeviceSimulator::MakeFrame(i, byLastByte)), frames[i])
        << pszCase << ", frame " << i;
  }
}

TEST(DeviceSimulatorTest, FramesAreFixedByTheirIndexAndUseTheRaisedBytes) {
  // Example 123456, whose low byte is hex 40: units 6, hundreds 4, tens 5, then the low byte's hex
  // digits 4 and 0, then thousands 3, hundred-thousands 1 and ten-thousands 2. Hex digits are
  // added to '0', so A to F come out as ':' to '?'; 171 is hex AB and gives ":;".
  const struct {
    const char* pszCase;
    std::uint64_t nIndex;
    unsigned char byLastByte;
    std::string strFrame;
  } cases[] = {
      {"first", 0, '\r', "00000000\r"},
      {"hex digits above 9 in bytes 3 and 4", 171, '\r', "117:;000\r"},
      {"highest low byte", 255, '\r', "525??000\r"},
      {"all decimal digits, newline", 123456, '\n', "64540312\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.strFrame, Text(CDeviceSimulator::MakeFrame(c.nIndex, c.byLastByte))) << c.pszCase;
  }
}

TEST(DeviceSimulatorTest, FramesArriveWholeAndInOrder) {
  // In the unpaced case, 3000 frames of 9 bytes make 27000 bytes, so frames must survive the
  // sender running ahead of the reader.
  const struct {
    const char* pszCase;
    double dRate;
    std::uint64_t nCount;
    unsigned char byLastByte;
  } cases[] = {
      {"unpaced, more than the pty buffer holds", 0, 3000, '\r'},
      {"line rate", CDeviceSimulator::kLineRateFramesPerSecond, 40, '\n'},
  };
  const auto pOpener = CreateSerialPortOpener();
  for (const auto& c : cases) {
    CDeviceSimulator simulator(c.dRate, c.byLastByte, c.nCount);
    std::string strWhy;
    // The port is open before the first frame: the open discards what came before it.
    ASSERT_TRUE(simulator.Plug(strWhy)) << c.pszCase << ": " << strWhy;
    auto pDevice = OpenSerialPort(*pOpener, simulator.DevicePath(), strWhy);
    ASSERT_NE(nullptr, pDevice) << c.pszCase << ": " << strWhy;
    ASSERT_TRUE(simulator.Start(strWhy)) << c.pszCase << ": " << strWhy;
    ExpectFramesInOrder(ReadFrames(*pDevice, c.nCount), c.nCount, c.byLastByte, c.pszCase);
    // The last frame can be read before the simulator has marked itself done, hence a wait and not
    // a single check.
    EXPECT_TRUE(WaitFor([&] { return simulator.IsDone(); })) << c.pszCase;
    EXPECT_EQ(c.nCount, simulator.FramesSent()) << c.pszCase;
  }
}

TEST(DeviceSimulatorTest, StopUnplugsTheDevice) {
  CDeviceSimulator simulator(0);
  std::string strWhy;
  ASSERT_TRUE(simulator.Start(strWhy)) << strWhy;
  auto pDevice = OpenSerialPort(*CreateSerialPortOpener(), simulator.DevicePath(), strWhy);
  ASSERT_NE(nullptr, pDevice) << strWhy;
  // Makes sure that Stop interrupts a simulator that is really sending.
  ASSERT_TRUE(WaitFor([&] { return simulator.FramesSent() > 0; }));
  simulator.Stop();
  // Taken after Stop has returned; the same count at the end shows that nothing was sent
  // afterwards.
  const std::uint64_t nSent = simulator.FramesSent();
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  EXPECT_EQ(EPollResult::kGone, PollPort(
                                    *pDevice, assembler, [](const SerialFrame&) {}, nDropped));
  EXPECT_EQ(nSent, simulator.FramesSent());
}

// tallyscribe-sim run as a child with its stdout on a pipe.
class CSimulatorProcess {
 public:
  explicit CSimulatorProcess(const std::vector<std::string>& args) {
    int anPipe[2];
    // With O_CLOEXEC the child inherits neither end as such; the dup2 action below gives it the
    // write end as stdout alone. On failure the members keep their defaults, so ReadLine returns
    // an empty string and Wait -1.
    if (::pipe2(anPipe, O_CLOEXEC) != 0)
      return;
    std::vector<char*> argv;
    std::string strProgram = TALLYSCRIBE_SIM_PATH;
    argv.push_back(strProgram.data());
    // argv needs writable strings that last until the spawn. The copies are complete before a
    // pointer is taken, so no reallocation can move them.
    std::vector<std::string> copies = args;
    for (std::string& strArg : copies)
      argv.push_back(strArg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, anPipe[1], STDOUT_FILENO);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(anPipe[1]);
    // This process has closed its own write end by now; otherwise ReadLine would never see the end
    // of file after the child exits.
    m_pOutput = ::fdopen(anPipe[0], "r");
  }
  ~CSimulatorProcess() {
    // Runs only when the child was not waited for yet. The wait after the kill keeps it from
    // staying behind as a zombie.
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      (void)Wait();
    }
    if (m_pOutput)
      std::fclose(m_pOutput);
  }

  std::string ReadLine() {
    char szLine[512] = {};
    if (!m_pOutput || !std::fgets(szLine, sizeof szLine, m_pOutput))
      return {};
    std::string strLine = szLine;
    if (!strLine.empty() && strLine.back() == '\n')
      strLine.pop_back();
    return strLine;
  }
  void Signal(int nSignal) { ::kill(m_pid, nSignal); }
  // The exit code, or -1 when it did not exit normally.
  int Wait() {
    int nStatus = 0;
    // Gives up the pid before waiting: a second Wait returns -1, and the destructor cannot signal
    // a process that has since received the same number.
    const pid_t pid = std::exchange(m_pid, -1);
    if (pid <= 0 || ::waitpid(pid, &nStatus, 0) != pid)
      return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_pOutput = nullptr;
};

TEST(SimulatorProgramTest, SendsTheCountedFramesThroughItsLinkAndExits) {
  CTempDir temp;
  const std::string strLink = temp.File("port");
  CSimulatorProcess process({"--rate", "0", "--count", "200", "--link", strLink});
  const std::string strDevice = process.ReadLine();
  // rfind with position 0 tests for a prefix only.
  ASSERT_EQ(0u, strDevice.rfind("/dev/", 0)) << strDevice;
  EXPECT_EQ(strDevice, std::filesystem::read_symlink(strLink).string());

  // The frames went out before anyone opened the port and wait in the pseudo-terminal; a
  // serial port's open would discard them, so the link is read as a plain terminal.
  std::string strExpected;
  // 200 frames of 9 bytes, 1800 in all, with MakeFrame's default last byte.
  for (std::uint64_t n = 0; n < 200; ++n)
    strExpected += Text(CDeviceSimulator::MakeFrame(n));
  EXPECT_EQ(ReadPlain(strLink, strExpected.size()), strExpected);
  EXPECT_EQ(0, process.Wait());
  // The program takes its link away when it exits, which is why the data is read through it before
  // Wait.
  EXPECT_FALSE(std::filesystem::is_symlink(strLink));
}

TEST(SimulatorProgramTest, StopsOnSigtermAndBadArgumentsAreUsageErrors) {
  CSimulatorProcess running({"--newline"});
  // The first line shows that the program is up, so the signal does not hit it during its start.
  ASSERT_FALSE(running.ReadLine().empty());
  running.Signal(SIGTERM);
  // Wait gives -1 for a death by signal, so 0 means that the program handled SIGTERM and exited by
  // itself.
  EXPECT_EQ(0, running.Wait());

  CSimulatorProcess bad({"--rate", "fast"});
  EXPECT_EQ(2, bad.Wait());
}

}  // namespace
