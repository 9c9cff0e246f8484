// Others write into the output folder while the logger logs: a second logger on the same
// folder, and a program that appends records of its own to the day file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "simulator/CDeviceSimulator.h"
#include "tests/faults/CLoggerHarness.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

// Numbers of the foreign program's records, apart from the logger's frames and the barriers.
constexpr std::uint64_t kForeignBase = 700000;
constexpr std::uint64_t kForeignMax = 100000;

std::vector<std::uint64_t> NumbersFrom(const std::vector<std::uint64_t>& numbers,
                                       std::uint64_t nFirst, std::uint64_t nEnd) {
  std::vector<std::uint64_t> picked;
  std::copy_if(numbers.begin(), numbers.end(), std::back_inserter(picked),
               [&](std::uint64_t n) { return n >= nFirst && n < nEnd; });
  return picked;
}

// A record as another program might write it, carrying n where the logger's records carry
// their frame's number.
std::string ForeignRecord(std::uint64_t n) {
  const SerialFrame frame = CDeviceSimulator::MakeFrame(n);
  const auto& ab = frame.abBytes;
  std::string strRecord = "2024/07/09,06:05:04,";
  for (std::size_t i : {0, 99, 1, 2, 99, 3, 4, 99, 5, 99, 6, 7})
    strRecord.push_back(i == 99 ? ',' : static_cast<char>(ab[i]));
  return strRecord + "\r\n";
}

std::string OnlyDayFile(const std::string& strFolder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() == ".CSV")  // not the seals beside it
      files.push_back(entry.path().string());
  }
  return files.size() == 1 ? files[0] : std::string();
}

// Another writer of ours (a third logger, say) holds the day file for a moment now and then.
class CBriefHolder {
 public:
  explicit CBriefHolder(const std::string& strPath)
      : m_thread([this, strPath](std::stop_token stop) { Run(strPath, stop); }) {}

 private:
  static void Run(const std::string& strPath, std::stop_token stop) {
    while (!stop.stop_requested()) {
      const int nFd = ::open(strPath.c_str(), O_RDWR | O_CLOEXEC);
      if (nFd < 0)
        return;
      // Paces of the holder, not waits for a condition.
      if (::flock(nFd, LOCK_EX) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::close(nFd);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::jthread m_thread;
};

// Two loggers on one folder take turns at the day file; a turn that finds the other one (or a
// third writer) holding it waits for it instead of dropping the frame.
TEST(SharedFolderTest, TwoLoggersOnOneFolderLoseNothing) {
  constexpr std::uint64_t kFrames = 600;  // about six seconds at the line rate
  for (const bool bThirdWriter : {false, true}) {
    SCOPED_TRACE(bThirdWriter ? "with a third writer" : "two loggers");
    CTempDir out;
    CDeviceSimulator devices[2] = {
        CDeviceSimulator(CDeviceSimulator::kLineRateFramesPerSecond, '\r', kFrames),
        CDeviceSimulator(CDeviceSimulator::kLineRateFramesPerSecond, '\r', kFrames)};
    CLoggerHarness loggers[2];
    for (int i = 0; i < 2; ++i) {
      std::string strWhy;
      // The logger has the port open before the first frame: the open discards what the port
      // held.
      ASSERT_TRUE(devices[i].Plug(strWhy)) << strWhy;
      ASSERT_TRUE(loggers[i].StartOn(devices[i].DevicePath(), {"--folder", out.Path()}, strWhy))
          << strWhy;
      ASSERT_TRUE(devices[i].Start(strWhy)) << strWhy;
    }
    std::optional<CBriefHolder> holder;
    if (bThirdWriter)
      holder.emplace(OnlyDayFile(out.Path()));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(WaitFor([&] { return devices[i].IsDone(); }, std::chrono::seconds(60)));
      ASSERT_EQ(devices[i].FramesSent(), kFrames);
      // A lost frame is never printed: then this wait runs out.
      EXPECT_TRUE(loggers[i].Logger().WaitForStdoutLines(kFrames)) << loggers[i].Logger().Stderr();
    }
    holder.reset();
    for (CLoggerHarness& logger : loggers)
      EXPECT_EQ(logger.Stop(), 0) << logger.Logger().Stderr();

    const CStoredRecords stored = ReadStoredRecords(out.Path());
    EXPECT_EQ(stored.strProblem, "");
    std::vector<std::uint64_t> numbers = DataFrameNumbers(stored.lines);
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::uint64_t> expected;
    for (std::uint64_t n = 0; n < kFrames; ++n)
      expected.insert(expected.end(), {n, n});
    EXPECT_EQ(numbers, expected) << "every frame of both devices stored once";
    for (CLoggerHarness& logger : loggers)
      EXPECT_EQ(logger.StdoutLines().size(), kFrames);
  }
}

// Another program appends whole records to today's file while the logger stores its own:
// every record of both stays whole and in place.
TEST(SharedFolderTest, ForeignAppenderLosesNoRecord) {
  constexpr std::uint64_t kFrames = 2000;
  CLoggerHarness harness;
  const std::string strFolder = harness.Home() + "/out";
  std::filesystem::create_directories(strFolder);
  std::string strWhy;
  ASSERT_TRUE(harness.Start({"--folder", strFolder}, strWhy)) << strWhy;
  const std::string strDayFile = OnlyDayFile(strFolder);
  ASSERT_NE(strDayFile, "") << "the start prepares one day file";

  std::atomic<bool> bAppending{true};
  std::atomic<std::uint64_t> nForeign{0};
  std::thread foreign([&] {
    // Like a shell's >>: open, one write of a whole record, close.
    while (bAppending.load() && nForeign.load() < kForeignMax) {
      const int nFd = ::open(strDayFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (nFd < 0)
        break;
      const std::string strRecord = ForeignRecord(kForeignBase + nForeign.load());
      const bool bWritten =
          ::write(nFd, strRecord.data(), strRecord.size()) == ssize_t(strRecord.size());
      ::close(nFd);
      if (!bWritten)
        break;
      ++nForeign;
      // A pace, not a wait for a condition: the foreign program writes often but not always.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  for (std::uint64_t n = 0; n < kFrames; n += 100)
    ASSERT_TRUE(harness.Send(n, 100));
  ASSERT_TRUE(harness.Settle());
  bAppending.store(false);
  foreign.join();
  EXPECT_EQ(harness.Stop(), 0) << harness.Logger().Stderr();

  const CStoredRecords stored = ReadStoredRecords(strFolder);
  EXPECT_EQ(stored.strProblem, "");
  const std::vector<std::uint64_t> numbers = DataFrameNumbers(stored.lines);
  std::vector<std::uint64_t> expected;
  AppendRange(expected, kForeignBase, nForeign.load());
  EXPECT_GT(nForeign.load(), 0u);
  EXPECT_EQ(NumbersFrom(numbers, kForeignBase, kForeignBase + nForeign.load()), expected)
      << "every foreign record, in the order written";
  expected.clear();
  AppendRange(expected, 0, kFrames);
  EXPECT_EQ(NumbersFrom(numbers, 0, kFrames), expected) << "every frame, in the order sent";
  EXPECT_EQ(DataFrameNumbers(harness.StdoutLines()), expected);
}

}  // namespace
