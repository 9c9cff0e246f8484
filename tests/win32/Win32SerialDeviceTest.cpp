#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/SerialLink.h"
#include "platform/PortList.h"
#include "platform/SerialDevice.h"
#include "platform/win32/CWinHandle.h"
#include "tests/support/WaitFor.h"
#include "tests/win32/CComPortFixture.h"

namespace {

std::string FrameText(const SerialFrame& frame) {
  return std::string(frame.abBytes.begin(), frame.abBytes.end());
}

// Distinct bytes, so that any shift in the grouping shows.
std::string Stream(std::size_t nFirst, std::size_t nBytes) {
  std::string strBytes;
  for (std::size_t i = nFirst; i < nFirst + nBytes; ++i)
    strBytes += static_cast<char>('!' + i % 90);
  return strBytes;
}

class Win32SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CComPortFixture::PortName().empty()) << "run through ctest: TS_TEST_COM_PTY unset";
    ASSERT_TRUE(m_device.IsOpen()) << "cannot open " << CComPortFixture::DevicePath();
  }
  static std::size_t QueueSize(CSerialDevice& port) {
    std::size_t nQueued = 0;
    return port.GetQueueSize(nQueued) ? nQueued : static_cast<std::size_t>(-1);
  }

  std::unique_ptr<CSerialPortOpener> m_pOpener = CreateSerialPortOpener();
  CDeviceWriter m_device;
};

TEST_F(Win32SerialDeviceTest, NamesThatAreNoPortGiveNoPort) {
  const struct {
    const char* pszCase;
    const char* pszName;
  } cases[] = {
      {"empty name", ""},
      {"longer than 6 characters", "COM1234"},
      {"a path, not a name", "..\\x"},
      {"no such port", "COM99"},
      {"not a serial device", "NUL"},
  };
  for (const auto& c : cases) {
    std::string strWhy;
    EXPECT_EQ(nullptr, OpenSerialPort(*m_pOpener, c.pszName, strWhy)) << c.pszCase;
    EXPECT_FALSE(strWhy.empty()) << c.pszCase;
  }
}

TEST_F(Win32SerialDeviceTest, PollReadsOnlyWholeFramesThatWait) {
  std::string strWhy;
  auto pPort = OpenSerialPort(*m_pOpener, CComPortFixture::PortName(), strWhy);
  ASSERT_NE(nullptr, pPort) << strWhy;

  // Bytes sent so far, bytes then waiting, frames one poll then hands on.
  const struct {
    const char* pszCase;
    std::size_t nSend;
    std::size_t nQueued;
    std::size_t nFrames;
  } cases[] = {
      {"8 bytes wait: nothing read", 8, 8, 0},
      {"9 bytes wait: one frame", 1, 9, 1},
      {"13 bytes wait: one frame, 4 stay", 13, 13, 1},
      {"27 bytes wait: three frames", 23, 27, 3},
  };
  std::size_t nSent = 0;
  std::size_t nReadUpTo = 0;  // stream position of the next frame
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(m_device.Send(Stream(nSent, c.nSend))) << c.pszCase;
    nSent += c.nSend;
    ASSERT_TRUE(WaitFor([&] { return QueueSize(*pPort) == c.nQueued; }))
        << c.pszCase << ": " << QueueSize(*pPort) << " bytes waiting";

    std::vector<std::string> frames;
    EXPECT_EQ(EPollResult::kOk,
              PollPort(
                  *pPort, assembler,
                  [&](const SerialFrame& frame) { frames.push_back(FrameText(frame)); }, nDropped))
        << c.pszCase;
    ASSERT_EQ(frames.size(), c.nFrames) << c.pszCase;
    for (const std::string& strFrame : frames) {
      EXPECT_EQ(strFrame, Stream(nReadUpTo, 9)) << c.pszCase;
      nReadUpTo += 9;
    }
    EXPECT_EQ(QueueSize(*pPort), c.nQueued - 9 * c.nFrames) << c.pszCase;
  }
}

// Leaves the port as a program that used XON/XOFF would: the driver keeps it for the next open.
bool LeaveSoftwareFlowControlOn() {
  const std::string strPath = "\\\\.\\" + CComPortFixture::PortName();
  CWinHandle hPort(::CreateFileA(strPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!hPort.IsOpen() || !::GetCommState(hPort.Get(), &dcb))
    return false;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  return ::SetCommState(hPort.Get(), &dcb) && ::GetCommState(hPort.Get(), &dcb) && dcb.fOutX;
}

// XON, XOFF, NUL, CR, NL, ^Z and every other value, in every frame position: the driver
// eats, strips or maps none of them, whatever flow control it had before the open.
TEST_F(Win32SerialDeviceTest, EveryByteValueArrivesInItsFrame) {
  ASSERT_TRUE(LeaveSoftwareFlowControlOn());
  std::string strWhy;
  auto pPort = OpenSerialPort(*m_pOpener, CComPortFixture::PortName(), strWhy);
  ASSERT_NE(nullptr, pPort) << strWhy;
  std::string strBytes;
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t p = 0; p < 9; ++p)
      strBytes += static_cast<char>((i + 37 * p) % 256);
  }
  ASSERT_TRUE(m_device.Send(strBytes));

  std::string strReceived;
  bool bGone = false;
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  // Bytes that never come leave the queue short of the next frame: stop at the deadline.
  (void)WaitFor([&] {
    bGone =
        PollPort(
            *pPort, assembler, [&](const SerialFrame& frame) { strReceived += FrameText(frame); },
            nDropped) != EPollResult::kOk;
    return bGone || strReceived.size() >= strBytes.size();
  });
  ASSERT_FALSE(bGone);
  ASSERT_EQ(strReceived.size(), strBytes.size());
  for (std::size_t i = 0; i < strBytes.size(); i += 9) {
    ASSERT_EQ(strReceived.substr(i, 9), strBytes.substr(i, 9)) << "frame " << i / 9;
  }
}

// Without the read timeouts a read of a frame that never completes would block for good.
TEST_F(Win32SerialDeviceTest, ReadOfAnIncompleteFrameGivesUp) {
  std::string strWhy;
  auto pPort = OpenSerialPort(*m_pOpener, CComPortFixture::PortName(), strWhy);
  ASSERT_NE(nullptr, pPort) << strWhy;
  ASSERT_TRUE(m_device.Send("12345"));
  ASSERT_TRUE(WaitFor([&] { return QueueSize(*pPort) == 5; }));

  unsigned char abFrame[9] = {};
  std::size_t nRead = 0;
  EXPECT_TRUE(pPort->Read(abFrame, sizeof abFrame, nRead));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(abFrame), nRead), "12345");
  EXPECT_FALSE(pPort->IsGone());
}

// The port's input queue as a plain handle of its own sees it, without the opener's set-up.
std::size_t PlainQueueSize() {
  const std::string strPath = "\\\\.\\" + CComPortFixture::PortName();
  CWinHandle hPort(::CreateFileA(strPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD nErrors = 0;
  COMSTAT status{};
  if (!hPort.IsOpen() || !::ClearCommError(hPort.Get(), &nErrors, &status))
    return static_cast<std::size_t>(-1);
  return status.cbInQue;
}

// Bytes the device sent while the port was closed wait in the driver; taken as the start of
// the first frame, they would shift every frame after it.
TEST_F(Win32SerialDeviceTest, BytesSentBeforeTheOpenAreDiscarded) {
  ASSERT_TRUE(m_device.Send("abcd"));
  ASSERT_TRUE(WaitFor([] { return PlainQueueSize() >= 4; })) << PlainQueueSize();
  std::string strWhy;
  auto pPort = OpenSerialPort(*m_pOpener, CComPortFixture::PortName(), strWhy);
  ASSERT_NE(nullptr, pPort) << strWhy;
  EXPECT_EQ(QueueSize(*pPort), 0u);

  ASSERT_TRUE(m_device.Send(Stream(0, 9)));
  ASSERT_TRUE(WaitFor([&] { return QueueSize(*pPort) >= 9; }));
  std::vector<std::string> frames;
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  EXPECT_EQ(EPollResult::kOk,
            PollPort(
                *pPort, assembler,
                [&](const SerialFrame& frame) { frames.push_back(FrameText(frame)); }, nDropped));
  EXPECT_EQ(frames, std::vector<std::string>{Stream(0, 9)});
}

// The system lists the port through its registry key, as the port dialog sees it.
TEST_F(Win32SerialDeviceTest, SystemListNamesThePort) {
  std::vector<CPortInfo> ports;
  EXPECT_TRUE(CreateSystemPortList()->GetPorts(ports));
  EXPECT_TRUE(std::any_of(
      ports.begin(), ports.end(),
      [](const CPortInfo& port) { return port.strName == CComPortFixture::PortName(); }))
      << CComPortFixture::PortName() << " not among " << ports.size() << " ports";
}

}  // namespace
