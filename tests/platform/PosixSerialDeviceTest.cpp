/*
 * Checks the serial port opener and its devices on pseudo-terminals, where the test holds the
 * master side and plays the attached device. A test opens the port side by its path, writes bytes
 * into the master, waits until the port's queue holds them and then reads them back. The wait
 * matters because a read that comes too early may time out with fewer bytes. Line settings are
 * read and changed through the master, and counts of open descriptors show whether a refused open
 * left one behind.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/SerialDevice.h"
#include "platform/posix/CPtyPair.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

// The iterator holds a descriptor of its own while it counts. That adds the same amount each time,
// so only a comparison of two counts means something.
std::size_t CountOpenDescriptors() {
  std::size_t nCount = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++nCount;
  }
  return nCount;
}

class PosixSerialDeviceTest : public ::testing::Test {
 protected:
  // kAsNew matters to the first settings case, which expects the flags of a terminal nobody has
  // set up yet.
  void SetUp() override {
    std::string strWhy;
    ASSERT_TRUE(m_pty.Open(strWhy, CPtyPair::EPort::kAsNew)) << strWhy;
  }

  // A pty's termios are shared by both sides: the master shows what the port side got.
  termios PortSettings() const {
    termios tio{};
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
    // nothing.
    EXPECT_EQ(0, tcgetattr(m_pty.MasterFd(), &tio));
    return tio;
  }

  std::unique_ptr<CSerialDevice> OpenPort(std::string& strWhy) {
    return m_pOpener->Open(m_pty.SlavePath(), strWhy);
  }

  // Waits for the exact count, so a queue with a byte too many does not pass either. A failed
  // query counts as not there yet.
  static bool WaitForQueue(CSerialDevice& device, std::size_t nExpected) {
    return WaitFor([&] {
      std::size_t nQueued = 0;
      return device.GetQueueSize(nQueued) && nQueued == nExpected;
    });
  }

  CPtyPair m_pty;
  std::unique_ptr<CSerialPortOpener> m_pOpener = CreateSerialPortOpener();
};

TEST_F(PosixSerialDeviceTest, OpenSetsTheLineSoThatNoReceivedByteIsChangedEatenOrAdded) {
  // Input flags that eat (flow control, ignored errors), change (strip, CR/NL mapping, case)
  // or add bytes (parity marks, a break as NUL or signal).
  const tcflag_t kByteChanging = IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP | BRKINT |
                                 INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL;
  // The order matters: both cases use the fixture's one pty, and the first open changes its
  // settings for good, so the untouched terminal has to come first.
  struct {
    const char* pszCase;
    bool bAllOn;  // false: the port as the kernel made it
  } const cases[] = {
      {"new tty", false},
      {"every byte-changing flag on", true},
  };
  for (const auto& c : cases) {
    termios before = PortSettings();
    if (c.bAllOn) {
      // IGNBRK is cleared here so that finding it set afterwards proves the open did it.
      before.c_iflag = (before.c_iflag | kByteChanging) & ~IGNBRK;
      before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
      before.c_oflag |= OPOST;
      before.c_cflag |= PARENB | CSTOPB;
      // Any speed but 9600 would do, so that B9600 below has to come from the open.
      cfsetspeed(&before, B115200);
      ASSERT_EQ(0, tcsetattr(m_pty.MasterFd(), TCSANOW, &before)) << c.pszCase;
    } else {
      // What hid the fault: a port that a test had made raw before the logger opened it.
      ASSERT_EQ(static_cast<tcflag_t>(IXON | ICRNL), before.c_iflag & (IXON | ICRNL));
      ASSERT_NE(0u, before.c_lflag & ICANON);
    }

    std::string strWhy;
    auto pDevice = OpenPort(strWhy);
    ASSERT_NE(nullptr, pDevice) << c.pszCase << ": " << strWhy;
    const termios tio = PortSettings();
    EXPECT_EQ(B9600, cfgetispeed(&tio)) << c.pszCase;
    EXPECT_EQ(B9600, cfgetospeed(&tio)) << c.pszCase;
    // CS8 is a value inside the CSIZE mask and not a flag of its own, so the whole field is
    // compared.
    EXPECT_EQ(static_cast<tcflag_t>(CS8), tio.c_cflag & CSIZE) << c.pszCase;
    EXPECT_EQ(0u, tio.c_cflag & (PARENB | CSTOPB)) << c.pszCase;
    EXPECT_EQ(static_cast<tcflag_t>(CRTSCTS | CREAD | CLOCAL),
              tio.c_cflag & (CRTSCTS | CREAD | CLOCAL))
        << c.pszCase;
    EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) << c.pszCase;
    EXPECT_EQ(0u, tio.c_iflag & kByteChanging) << c.pszCase;
    // With both IGNBRK and BRKINT off, a break on the line would be read as a zero byte, so IGNBRK
    // has to be on.
    EXPECT_NE(0u, tio.c_iflag & IGNBRK) << c.pszCase;
    EXPECT_EQ(0u, tio.c_oflag & OPOST) << c.pszCase;
    // One byte is enough to end a kernel read and the kernel runs no timer, so a read that gives
    // up after a while cannot owe that to VTIME.
    EXPECT_EQ(1, tio.c_cc[VMIN]) << c.pszCase;
    EXPECT_EQ(0, tio.c_cc[VTIME]) << c.pszCase;
  }
}

TEST_F(PosixSerialDeviceTest, EveryByteValueArrivesOnceAndReadsStopAtTheirTimeouts) {
  std::string strWhy;
  auto pDevice = OpenPort(strWhy);
  ASSERT_NE(nullptr, pDevice) << strWhy;
  // XON, XOFF, CR, NL, ^C, DEL, 0xFF (the parity mark's escape) among them: none may be
  // mapped, eaten, doubled or turned into a signal.
  std::string strBytes;
  // Each value goes in once, in order, so a mapped byte shows up as a difference at its own
  // position.
  for (int n = 0; n < 256; ++n)
    strBytes += static_cast<char>(n);
  ASSERT_TRUE(m_pty.Write(strBytes));
  // The count finds bytes eaten or added; a byte changed into another keeps the count and is found
  // by the comparison below.
  ASSERT_TRUE(WaitForQueue(*pDevice, strBytes.size()));
  std::vector<unsigned char> buffer(strBytes.size());
  std::size_t nRead = 0;
  ASSERT_TRUE(pDevice->Read(buffer.data(), buffer.size(), nRead));
  EXPECT_EQ(strBytes, std::string(buffer.begin(), buffer.begin() + nRead));

  // Fewer bytes than asked for: the read gives up and says what it got; not a failure.
  buffer.resize(9);
  ASSERT_TRUE(m_pty.Write("abcd"));
  ASSERT_TRUE(WaitForQueue(*pDevice, 4));
  ASSERT_TRUE(pDevice->Read(buffer.data(), buffer.size(), nRead));
  EXPECT_EQ("abcd", std::string(buffer.begin(), buffer.begin() + nRead));
  // With the queue empty the read still succeeds, with 0 bytes. A quiet line must stay distinct
  // from a device that is gone.
  ASSERT_TRUE(pDevice->Read(buffer.data(), buffer.size(), nRead));
  EXPECT_EQ(0u, nRead);
  EXPECT_FALSE(pDevice->IsGone());
}

TEST_F(PosixSerialDeviceTest, BytesTheDeviceSentBeforeAnOpenAreDiscarded) {
  const std::string strFrame = "123456789";
  struct {
    const char* pszCase;
    bool bOpenedBefore;  // the bytes come between a close and the next open
  } const cases[] = {{"first open", false}, {"reopen", true}};
  for (const auto& c : cases) {
    if (c.bOpenedBefore) {
      std::string strWhy;
      // The device returned here is a temporary, closed at the end of the statement, so the stale
      // bytes arrive while the port is closed.
      ASSERT_NE(nullptr, OpenPort(strWhy)) << c.pszCase << ": " << strWhy;
    }
    // Half a frame's worth of bytes from before: taken as the start of the first frame, they
    // would shift every frame after it.
    ASSERT_TRUE(m_pty.Write("abcd")) << c.pszCase;
    std::string strWhy;
    auto pDevice = OpenPort(strWhy);
    ASSERT_NE(nullptr, pDevice) << c.pszCase << ": " << strWhy;
    ASSERT_TRUE(m_pty.Write(strFrame)) << c.pszCase;
    // Asks for at least nine bytes, not exactly nine. Had the stale ones been kept, the queue
    // would hold 13; the wait would still end and the comparison would show "abcd123456789".
    ASSERT_TRUE(WaitFor([&] {
      std::size_t nQueued = 0;
      return pDevice->GetQueueSize(nQueued) && nQueued >= strFrame.size();
    })) << c.pszCase;
    // Larger than the 13 bytes that could be there, so that stale bytes would all appear in the
    // result.
    unsigned char buffer[32];
    std::size_t nRead = 0;
    ASSERT_TRUE(pDevice->Read(buffer, sizeof buffer, nRead)) << c.pszCase;
    EXPECT_EQ(strFrame, std::string(buffer, buffer + nRead)) << c.pszCase;
  }
}

TEST_F(PosixSerialDeviceTest, NamesThatAreNoSerialPortGiveNoPortAndLeaveNothingOpen) {
  CTempDir temp;
  {
    std::ofstream file(temp.File("plain"));
    file << "not a terminal";
  }
  // The explicit length of 6 keeps the characters after the NUL, which a plain C string would
  // lose. The last name is one character over the limit.
  const struct {
    const char* pszCase;
    std::string strName;
  } cases[] = {
      {"empty name", ""},
      {"missing absolute path", temp.File("missing")},
      {"missing device under /dev", "ts-no-such-tty"},
      {"plain file", temp.File("plain")},
      {"folder", temp.Path()},
      {"relative path", "foo/bar"},
      {"name with NUL", std::string("tty\0S0", 6)},
      {"name too long", std::string(kMaxPortName + 1, 'a')},
  };
  for (const auto& c : cases) {
    // Taken anew for each name, so a descriptor left open is reported under the case that caused
    // it.
    const std::size_t nBefore = CountOpenDescriptors();
    std::string strWhy;
    EXPECT_EQ(nullptr, m_pOpener->Open(c.strName, strWhy)) << c.pszCase;
    EXPECT_FALSE(strWhy.empty()) << c.pszCase;
    EXPECT_EQ(nBefore, CountOpenDescriptors()) << c.pszCase;
  }
  std::string strWhy;
  (void)m_pOpener->Open("ts-no-such-tty", strWhy);
  // A name without a slash is looked up under /dev, and the reason gives the full path that was
  // tried.
  EXPECT_NE(std::string::npos, strWhy.find("/dev/ts-no-such-tty")) << strWhy;
}

TEST_F(PosixSerialDeviceTest, PortHeldByAnotherOpenGivesNoPortUntilItIsClosed) {
  std::string strWhy;
  auto pFirst = OpenPort(strWhy);
  ASSERT_NE(nullptr, pFirst) << strWhy;
  // Counted with the first port open, so the refused open has to bring the number back to exactly
  // this.
  const std::size_t nBefore = CountOpenDescriptors();
  EXPECT_EQ(nullptr, OpenPort(strWhy));
  EXPECT_NE(std::string::npos, strWhy.find("in use")) << strWhy;
  EXPECT_EQ(nBefore, CountOpenDescriptors());

  // Closing the first device is enough to free the port; no other step comes between it and the
  // next open.
  pFirst.reset();
  auto pSecond = OpenPort(strWhy);
  EXPECT_NE(nullptr, pSecond) << strWhy;
}

TEST_F(PosixSerialDeviceTest, ClosedDeviceSideIsReportedAsGone) {
  struct {
    const char* pszCase;
    bool bQueryFirst;  // which call meets the hang-up first
  } const cases[] = {{"queue query", true}, {"read", false}};
  for (const auto& c : cases) {
    // Each case closes its master, after which that pty is of no more use, so each makes its own
    // and leaves the fixture's alone.
    CPtyPair pty;
    std::string strWhy;
    ASSERT_TRUE(pty.Open(strWhy)) << c.pszCase << ": " << strWhy;
    auto pDevice = m_pOpener->Open(pty.SlavePath(), strWhy);
    ASSERT_NE(nullptr, pDevice) << c.pszCase << ": " << strWhy;
    pty.CloseMaster();
    std::size_t nQueued = 0;
    unsigned char buffer[9];
    std::size_t nRead = 0;
    // Whichever call comes first has to notice the hang-up by itself, without the other having run
    // before it.
    if (c.bQueryFirst) {
      EXPECT_FALSE(pDevice->GetQueueSize(nQueued)) << c.pszCase;
    } else {
      EXPECT_FALSE(pDevice->Read(buffer, sizeof buffer, nRead)) << c.pszCase;
    }
    EXPECT_TRUE(pDevice->IsGone()) << c.pszCase;
    // Once gone, the device keeps failing both calls, unlike a timeout, where the read succeeds
    // with 0 bytes.
    EXPECT_FALSE(pDevice->Read(buffer, sizeof buffer, nRead)) << c.pszCase;
    EXPECT_FALSE(pDevice->GetQueueSize(nQueued)) << c.pszCase;
  }
}

}  // namespace
