#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/SerialLink.h"
#include "platform/SerialDevice.h"
#include "platform/posix/CPtyPair.h"
#include "tests/support/WaitFor.h"

namespace {

std::string FrameText(const SerialFrame& frame) {
  return std::string(frame.abBytes.begin(), frame.abBytes.end());
}

// Distinct bytes, so that any shift in the grouping shows.
std::string Stream(std::size_t nBytes) {
  std::string strBytes;
  for (std::size_t i = 0; i < nBytes; ++i)
    strBytes += static_cast<char>('!' + i % 90);
  return strBytes;
}

// What a poll handed on, in order.
struct CFrameSink {
  std::vector<std::string> frames;
  std::function<void(const SerialFrame&)> Callback() {
    return [this](const SerialFrame& frame) { frames.push_back(FrameText(frame)); };
  }
};

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strWhy;
    ASSERT_TRUE(m_pty.Open(strWhy)) << strWhy;
  }
  std::unique_ptr<CSerialDevice> OpenPty() {
    std::string strWhy;
    auto pDevice = OpenSerialPort(*m_pOpener, m_pty.SlavePath(), strWhy);
    EXPECT_NE(nullptr, pDevice) << strWhy;
    return pDevice;
  }
  static std::size_t QueueSize(CSerialDevice& device) {
    std::size_t nQueued = 0;
    return device.GetQueueSize(nQueued) ? nQueued : static_cast<std::size_t>(-1);
  }

  CPtyPair m_pty;
  std::unique_ptr<CSerialPortOpener> m_pOpener = CreateSerialPortOpener();
};

TEST_F(SerialLinkTest, OpenRefusesEmptyAndTooLongNamesAndOpensAPort) {
  const struct {
    const char* pszCase;
    std::string strName;
  } refused[] = {
      {"empty", ""},
      {"too long", "/" + std::string(kMaxPortName, 'x')},
  };
  for (const auto& c : refused) {
    std::string strWhy;
    EXPECT_EQ(nullptr, OpenSerialPort(*m_pOpener, c.strName, strWhy)) << c.pszCase;
    EXPECT_FALSE(strWhy.empty()) << c.pszCase;
  }
  EXPECT_NE(nullptr, OpenPty());
}

TEST_F(SerialLinkTest, PollReadsOnlyWholeFramesAlreadyWaiting) {
  const struct {
    const char* pszCase;
    std::size_t nWaiting;
    std::size_t nFrames;
    std::size_t nLeft;
  } cases[] = {
      {"8 bytes", 8, 0, 8},
      {"9 bytes", 9, 1, 0},
      {"13 bytes", 13, 1, 4},
      {"27 bytes", 27, 3, 0},
  };
  for (const auto& c : cases) {
    CPtyPair pty;
    std::string strWhy;
    ASSERT_TRUE(pty.Open(strWhy)) << c.pszCase << ": " << strWhy;
    auto pDevice = OpenSerialPort(*m_pOpener, pty.SlavePath(), strWhy);
    ASSERT_NE(nullptr, pDevice) << c.pszCase << ": " << strWhy;
    const std::string strBytes = Stream(c.nWaiting);
    ASSERT_TRUE(pty.Write(strBytes)) << c.pszCase;
    ASSERT_TRUE(WaitFor([&] { return QueueSize(*pDevice) == c.nWaiting; })) << c.pszCase;

    CFrameSink sink;
    EXPECT_EQ(EPollResult::kOk, PollPort(*pDevice, sink.Callback())) << c.pszCase;
    ASSERT_EQ(c.nFrames, sink.frames.size()) << c.pszCase;
    for (std::size_t i = 0; i < c.nFrames; ++i) {
      EXPECT_EQ(strBytes.substr(i * kFrameSize, kFrameSize), sink.frames[i]) << c.pszCase;
    }
    EXPECT_EQ(c.nLeft, QueueSize(*pDevice)) << c.pszCase;
  }
}

TEST_F(SerialLinkTest, ClosedDeviceSideMakesThePollReportGone) {
  auto pDevice = OpenPty();
  ASSERT_NE(nullptr, pDevice);
  ASSERT_TRUE(m_pty.Write(Stream(18)));
  ASSERT_TRUE(WaitFor([&] { return QueueSize(*pDevice) == 18; }));
  m_pty.CloseMaster();
  CFrameSink sink;
  EXPECT_EQ(EPollResult::kGone, PollPort(*pDevice, sink.Callback()));
  EXPECT_EQ(EPollResult::kGone, PollPort(*pDevice, sink.Callback()));
}

// A device whose reads are scripted, for what a pseudo-terminal cannot do on demand: a read
// that returns fewer bytes than were counted, or fails, or a queue query that fails.
class CScriptedDevice final : public CSerialDevice {
 public:
  struct CRead {
    std::size_t nMaxBytes;  // at most this many bytes come
    bool bResult;           // what Read returns
  };

  CScriptedDevice(std::string strStream, std::vector<CRead> reads, std::vector<std::string>& log)
      : m_strStream(std::move(strStream)), m_reads(std::move(reads)), m_log(log) {}

  // The next nBytes of the stream reach the driver's queue.
  void Arrive(std::size_t nBytes) {
    m_nArrived = std::min(m_nArrived + nBytes, m_strStream.size());
  }

  bool GetQueueSize(std::size_t& nBytes) override {
    nBytes = m_nArrived - m_nOffset;
    return !m_bQueryFails && !m_bGone;
  }
  bool Read(unsigned char* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    CRead read{nBytes, true};
    if (m_nRead < m_reads.size())
      read = m_reads[m_nRead];
    ++m_nRead;
    nRead = std::min({nBytes, read.nMaxBytes, m_nArrived - m_nOffset});
    std::memcpy(pBuffer, m_strStream.data() + m_nOffset, nRead);
    m_nOffset += nRead;
    m_log.push_back("read " + std::to_string(nRead));
    return read.bResult;
  }
  bool IsGone() const override { return m_bGone; }
  bool ApplyLineSettings() override { return !m_bGone; }

  bool m_bQueryFails = false;
  bool m_bGone = false;

 private:
  std::string m_strStream;
  std::vector<CRead> m_reads;
  std::vector<std::string>& m_log;
  std::size_t m_nArrived = 0;
  std::size_t m_nOffset = 0;
  std::size_t m_nRead = 0;
};

TEST(SerialLinkPollTest, LostBytesShiftEveryLaterFrameAndTheReadsGoOn) {
  const std::string strStream = Stream(36);
  const struct {
    const char* pszCase;
    std::vector<CScriptedDevice::CRead> reads;
    std::vector<std::string> log;  // of the first poll; a frame by where it starts
    std::size_t nLost;
  } cases[] = {
      {"first read short", {{5, true}}, {"read 5", "read 9", "frame 5", "read 9", "frame 14"}, 5},
      {"second read fails after 4 bytes",
       {{9, true}, {4, false}},
       {"read 9", "frame 0", "read 4", "read 9", "frame 13"},
       4},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    CScriptedDevice device(strStream, c.reads, log);
    auto onFrame = [&](const SerialFrame& frame) {
      log.push_back("frame " + std::to_string(strStream.find(FrameText(frame))));
    };
    device.Arrive(27);
    EXPECT_EQ(EPollResult::kOk, PollPort(device, onFrame)) << c.pszCase;
    EXPECT_EQ(c.log, log) << c.pszCase;

    // The next frame begins nLost bytes after the one the device meant.
    log.clear();
    device.Arrive(9);
    EXPECT_EQ(EPollResult::kOk, PollPort(device, onFrame)) << c.pszCase;
    EXPECT_EQ((std::vector<std::string>{"read 9", "frame " + std::to_string(27 + c.nLost - 9)}),
              log)
        << c.pszCase;
  }
}

TEST(SerialLinkPollTest, FailedQueryReadsNothingAndAVanishedDeviceIsGone) {
  std::vector<std::string> log;
  CScriptedDevice device(Stream(18), {}, log);
  device.Arrive(18);
  device.m_bQueryFails = true;
  auto onFrame = [&](const SerialFrame&) { log.push_back("frame"); };
  EXPECT_EQ(EPollResult::kOk, PollPort(device, onFrame));
  EXPECT_TRUE(log.empty());
  device.m_bGone = true;
  EXPECT_EQ(EPollResult::kGone, PollPort(device, onFrame));
  EXPECT_TRUE(log.empty());
}

}  // namespace
