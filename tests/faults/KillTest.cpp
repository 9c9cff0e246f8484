// kill -9 of the logger at random moments while frames stream in: every record already in the
// day file stays whole, and every line announced as stored is in the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/support/CTempDir.h"

namespace {

constexpr int kRounds = 6;
constexpr std::uint64_t kFramesPerChunk = 10;
// A logger that falls behind must not hold the feeder up after the kill.
constexpr auto kSendTimeout = std::chrono::milliseconds(200);
constexpr auto kChunkInterval = std::chrono::milliseconds(5);

unsigned ChooseSeed() {
  if (const char* pszSeed = std::getenv("TALLYSCRIBE_FAULT_SEED"))
    return static_cast<unsigned>(std::strtoul(pszSeed, nullptr, 10));
  return std::random_device{}();
}

TEST(KillTest, RecordsStayWholeWhenTheLoggerIsKilledMidBurst) {
  const unsigned nSeed = ChooseSeed();
  std::printf("kill -9 rounds with seed %u (TALLYSCRIBE_FAULT_SEED=%u repeats them)\n", nSeed,
              nSeed);
  RecordProperty("seed", std::to_string(nSeed));
  std::mt19937 random(nSeed);
  std::uniform_int_distribution<int> killAfterMs(0, 400);

  CTempDir out;
  std::size_t nRecordsBefore = 0;
  for (int nRound = 1; nRound <= kRounds; ++nRound) {
    const int nDelayMs = killAfterMs(random);
    SCOPED_TRACE("round " + std::to_string(nRound) + ", killed " + std::to_string(nDelayMs) +
                 " ms after start, seed " + std::to_string(nSeed));
    // A fresh device each round: the killed logger's port may still hold half a frame.
    CLoggerHarness harness;
    std::string strWhy;
    ASSERT_TRUE(harness.Start({"--folder", out.Path()}, strWhy)) << strWhy;

    std::atomic<bool> bFeeding{true};
    std::thread feeder([&] {
      for (std::uint64_t nNext = 0; bFeeding.load(); nNext += kFramesPerChunk) {
        if (!harness.Send(nNext, kFramesPerChunk, kSendTimeout))
          break;
        std::this_thread::sleep_for(kChunkInterval);
      }
    });
    // The random moment of the fault, not a wait for a condition.
    std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
    harness.Logger().Signal(SIGKILL);
    const auto nExit = harness.Logger().WaitExit();
    bFeeding.store(false);
    feeder.join();
    ASSERT_EQ(nExit, 128 + SIGKILL);

    const CStoredRecords stored = ReadStoredRecords(out.Path());
    ASSERT_EQ(stored.strProblem, "");
    const std::vector<std::string> printed = harness.StdoutLines();
    // Stdout is printed apart from the storing: a kill may leave the newest stored lines
    // unprinted, never a printed line unstored.
    ASSERT_GE(stored.lines.size(), nRecordsBefore + printed.size());
    const std::vector<std::string> thisRound(stored.lines.begin() + nRecordsBefore,
                                             stored.lines.end());
    EXPECT_TRUE(std::equal(printed.begin(), printed.end(), thisRound.begin()))
        << "every announced line is in the file, in order";
    std::vector<std::uint64_t> expected;
    AppendRange(expected, 0, thisRound.size());
    EXPECT_EQ(DataFrameNumbers(thisRound), expected) << "frames stored in the order sent";
    nRecordsBefore = stored.lines.size();
  }
}

}  // namespace
