/*
 * Checks opening a serial port and polling it for 9-byte frames, from two sides. The fixture tests
 * run against a real pseudo-terminal pair, where bytes written on one end must show up in the
 * queue of the other before a poll is made. The poll tests use a scripted device instead, which
 * can cut reads short, fail them or lose bytes, and they pass in the time of each poll rather than
 * sleeping. In both, one assembler is carried from poll to poll, since it holds the bytes of a
 * frame that is not complete yet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
  // The pattern runs from '!' to 'z' and repeats after 90 bytes, so in a shorter stream each byte,
  // and so each frame, occurs at one position only.
  for (std::size_t i = 0; i < nBytes; ++i)
    strBytes += static_cast<char>('!' + i % 90);
  return strBytes;
}

// What a poll handed on, in order.
struct CFrameSink {
  std::vector<std::string> frames;
  std::function<void(const SerialFrame&)> Callback() {
    // The callback keeps a pointer to this sink, so the sink has to outlive the poll it is handed
    // to.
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
    // A failed open is recorded here but null is still returned, so a caller that goes on to use
    // the device asserts on it first.
    EXPECT_NE(nullptr, pDevice) << strWhy;
    return pDevice;
  }
  static std::size_t QueueSize(CSerialDevice& device) {
    std::size_t nQueued = 0;
    // A failed query yields the largest size_t, which equals no count a test waits for, so the
    // wait goes on instead of passing by accident.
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
    // Written bytes may take a moment to cross the pseudo-terminal; a poll made earlier could
    // count fewer and read fewer frames.
    ASSERT_TRUE(WaitFor([&] { return QueueSize(*pDevice) == c.nWaiting; })) << c.pszCase;

    CFrameSink sink;
    CFrameAssembler assembler;
    std::size_t nDropped = 0;
    EXPECT_EQ(EPollResult::kOk, PollPort(*pDevice, assembler, sink.Callback(), nDropped))
        << c.pszCase;
    ASSERT_EQ(c.nFrames, sink.frames.size()) << c.pszCase;
    for (std::size_t i = 0; i < c.nFrames; ++i) {
      EXPECT_EQ(strBytes.substr(i * kFrameSize, kFrameSize), sink.frames[i]) << c.pszCase;
    }
    // Bytes short of a frame must stay in the driver's queue, not move into the assembler: of 13
    // bytes, 9 are read and 4 are left.
    EXPECT_EQ(c.nLeft, QueueSize(*pDevice)) << c.pszCase;
  }
}

TEST_F(SerialLinkTest, ClosedDeviceSideMakesThePollReportGone) {
  auto pDevice = OpenPty();
  ASSERT_NE(nullptr, pDevice);
  ASSERT_TRUE(m_pty.Write(Stream(18)));
  ASSERT_TRUE(WaitFor([&] { return QueueSize(*pDevice) == 18; }));
  // Two whole frames are still queued when the other end closes, yet the poll has to report the
  // loss, and a second poll has to report it again.
  m_pty.CloseMaster();
  CFrameSink sink;
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  EXPECT_EQ(EPollResult::kGone, PollPort(*pDevice, assembler, sink.Callback(), nDropped));
  EXPECT_EQ(EPollResult::kGone, PollPort(*pDevice, assembler, sink.Callback(), nDropped));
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
    // Clamped to the length of the stream, so a script that asks for too much cannot make Read
    // copy past its end.
    m_nArrived = std::min(m_nArrived + nBytes, m_strStream.size());
  }
  // The driver loses the next nBytes waiting: no read will return them.
  void Lose(std::size_t nBytes) { m_nOffset = std::min(m_nOffset + nBytes, m_nArrived); }

  bool GetQueueSize(std::size_t& nBytes) override {
    // The count is filled in even when the query fails, so a poll that ignored the result would go
    // on to read and show up in the log.
    nBytes = m_nArrived - m_nOffset;
    return !m_bQueryFails && !m_bGone;
  }
  bool Read(unsigned char* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    // Once the script is used up, a read returns all it is asked for, as far as bytes have
    // arrived, and succeeds.
    CRead read{nBytes, true};
    if (m_nRead < m_reads.size())
      read = m_reads[m_nRead];
    ++m_nRead;
    // The smallest of three limits counts: asked for 9 with 27 waiting, a scripted maximum of 5
    // gives 5.
    nRead = std::min({nBytes, read.nMaxBytes, m_nArrived - m_nOffset});
    std::memcpy(pBuffer, m_strStream.data() + m_nOffset, nRead);
    m_nOffset += nRead;
    m_log.push_back("read " + std::to_string(nRead));
    // The bytes were copied and taken off the queue whatever the result is, so {4, false} is a
    // failed read that still delivered 4 bytes the poll must keep.
    return read.bResult;
  }
  bool IsGone() const override { return m_bGone; }
  bool ApplyLineSettings() override { return !m_bGone; }

  bool m_bQueryFails = false;
  bool m_bGone = false;

 private:
  std::string m_strStream;
  std::vector<CRead> m_reads;
  // Shared with the test's frame callback, so reads and frames appear in one list in the order
  // they happened.
  std::vector<std::string>& m_log;
  // m_nOffset never passes m_nArrived, and m_nArrived never passes the stream's length; the
  // difference of the two is what waits in the queue.
  std::size_t m_nArrived = 0;
  std::size_t m_nOffset = 0;
  std::size_t m_nRead = 0;
};

// Polls of a scripted line: how many bytes reach the driver before each (and how many it
// loses, as a line error can), when it runs, what it reads and hands on (a frame by where it
// starts in the stream), and how many bytes of an incomplete frame it drops.
TEST(SerialLinkPollTest, SplitAndShortReadsKeepTheirBytesAndAnIdleLineDropsAnIncompleteFrame) {
  using std::chrono::milliseconds;
  struct CPoll {
    std::size_t nArrive;
    std::size_t nLose;
    int nAtMs;
    std::vector<std::string> log;
    std::size_t nDropped;
  };
  // The expected logs show one read for each whole frame that could be completed when the poll
  // began. In the first case 27 bytes allow three reads; the short one turns them into 5, 4 and 9,
  // so 9 bytes wait for the next poll. The idle limit lies at 100 ms: 4 stray bytes are kept at 99
  // ms and dropped at 100 ms.
  const struct {
    const char* pszCase;
    std::vector<CScriptedDevice::CRead> reads;
    std::vector<CPoll> polls;
  } cases[] = {
      {"first read short",
       {{5, true}},
       {{27, 0, 0, {"read 5", "read 4", "frame 0", "read 9", "frame 9"}, 0},
        {9, 0, 100, {"read 9", "frame 18", "read 9", "frame 27"}, 0}}},
      {"second read fails after 4 bytes",
       {{9, true}, {4, false}},
       {{27, 0, 0, {"read 9", "frame 0", "read 4", "read 5", "frame 9"}, 0},
        {0, 0, 100, {"read 9", "frame 18"}, 0}}},
      {"frame split between polls",
       {},
       {{13, 0, 0, {"read 9", "frame 0"}, 0}, {5, 0, 100, {"read 9", "frame 9"}, 0}}},
      {"short read completed at the next poll",
       {{5, true}},
       {{9, 0, 0, {"read 5"}, 0}, {0, 0, 100, {"read 4", "frame 0"}, 0}}},
      {"half a frame that waits less than a poll interval",
       {},
       {{4, 0, 0, {}, 0}, {0, 0, 99, {}, 0}, {5, 0, 150, {"read 9", "frame 0"}, 0}}},
      {"stray bytes before the frames, then an idle line",
       {},
       {{4, 0, 0, {}, 0},
        {0, 0, 100, {"read 4"}, 4},
        {18, 0, 200, {"read 9", "frame 4", "read 9", "frame 13"}, 0}}},
      {"a failed read whose rest the driver lost, then an idle line",
       {{5, false}},
       {{9, 0, 0, {"read 5"}, 0},
        {0, 4, 50, {}, 0},
        {0, 0, 150, {}, 5},
        {9, 0, 200, {"read 9", "frame 9"}, 0}}},
  };
  const std::string strStream = Stream(45);
  for (const auto& c : cases) {
    std::vector<std::string> log;
    CScriptedDevice device(strStream, c.reads, log);
    auto onFrame = [&](const SerialFrame& frame) {
      // The search gives the frame's true start because the 45-byte stream has no repeated byte.
      log.push_back("frame " + std::to_string(strStream.find(FrameText(frame))));
    };
    CFrameAssembler assembler;
    // One base time serves all polls of a case, so the intervals are exact however slowly the test
    // runs.
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < c.polls.size(); ++i) {
      const CPoll& poll = c.polls[i];
      log.clear();
      // Arrival comes before loss, since Lose can only discard bytes that have already arrived.
      device.Arrive(poll.nArrive);
      device.Lose(poll.nLose);
      std::size_t nDropped = 0;
      EXPECT_EQ(EPollResult::kOk,
                PollPort(device, assembler, onFrame, nDropped, start + milliseconds(poll.nAtMs)))
          << c.pszCase << ", poll " << i;
      EXPECT_EQ(poll.log, log) << c.pszCase << ", poll " << i;
      EXPECT_EQ(poll.nDropped, nDropped) << c.pszCase << ", poll " << i;
    }
  }
}

TEST(SerialLinkPollTest, FailedQueryReadsNothingAndAVanishedDeviceIsGone) {
  std::vector<std::string> log;
  CScriptedDevice device(Stream(18), {}, log);
  device.Arrive(18);
  device.m_bQueryFails = true;
  auto onFrame = [&](const SerialFrame&) { log.push_back("frame"); };
  CFrameAssembler assembler;
  std::size_t nDropped = 0;
  // A failed query alone is not a lost port: the poll reports success, reads nothing and leaves
  // the 18 bytes waiting.
  EXPECT_EQ(EPollResult::kOk, PollPort(device, assembler, onFrame, nDropped));
  EXPECT_TRUE(log.empty());
  device.m_bGone = true;
  EXPECT_EQ(EPollResult::kGone, PollPort(device, assembler, onFrame, nDropped));
  EXPECT_TRUE(log.empty());
}

}  // namespace
