// The logger started in surroundings that are not as they should be: a port that already
// holds bytes, standard descriptors that are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/support/CTempDir.h"

namespace {

TEST(StartupFaultTest, BytesThePortHeldBeforeTheStartShiftNoFrame) {
  constexpr std::uint64_t kFrames = 20;
  CTempDir out;
  CLoggerHarness harness;
  // A device that sent part of a frame before the logger was there, as a driver that buffers
  // while the port is closed keeps it.
  ASSERT_TRUE(harness.SendBytes("1234"));
  std::string strWhy;
  ASSERT_TRUE(harness.Start({"--folder", out.Path()}, strWhy)) << strWhy;
  ASSERT_TRUE(harness.Send(0, kFrames));
  // Shifted frames leave part of one in the port, which never drains.
  const bool bSettled = harness.Settle();
  ASSERT_EQ(harness.Stop(), 0);
  EXPECT_TRUE(bSettled) << "bytes of a frame were left in the port";

  const CStoredRecords stored = ReadStoredRecords(out.Path());
  ASSERT_EQ(stored.strProblem, "");
  std::vector<std::uint64_t> expected;
  AppendRange(expected, 0, kFrames);
  EXPECT_EQ(DataFrameNumbers(stored.lines), expected);
}

// Started with some of fds 0, 1 and 2 closed (as `<&- >&-` leave them), the logger must not let
// the port or the day file take their numbers: a printer writing to "stdout" would then
// write into the day file or onto another stream.
TEST(StartupFaultTest, ClosedStandardDescriptorsReachNoFileOfTheLogger) {
  constexpr int kRuns = 4;
  constexpr std::uint64_t kBurst = 100;
  constexpr std::uint64_t kBursts = 3;
  const std::vector<std::vector<int>> closedSets = {{0},    {1},    {2},      {0, 1},
                                                    {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closedSets) {
    const auto isClosed = [&closed](int nFd) {
      return std::find(closed.begin(), closed.end(), nFd) != closed.end();
    };
    std::string strClosed;
    for (const int nFd : closed)
      strClosed += std::to_string(nFd) + " ";
    for (int nRun = 1; nRun <= kRuns; ++nRun) {
      SCOPED_TRACE("closed: " + strClosed + "run " + std::to_string(nRun));
      CTempDir out;
      CLoggerHarness harness;
      harness.SetClosedDescriptors(closed);
      std::string strWhy;
      ASSERT_TRUE(harness.Start({"--folder", out.Path()}, strWhy)) << strWhy;
      for (std::uint64_t nBurst = 0; nBurst < kBursts; ++nBurst)
        ASSERT_TRUE(harness.Send(nBurst * kBurst, kBurst));
      const bool bSettled = harness.Settle();
      ASSERT_EQ(harness.Stop(), 0);
      EXPECT_TRUE(bSettled);

      const CStoredRecords stored = ReadStoredRecords(out.Path());
      EXPECT_EQ(stored.strProblem, "");
      std::vector<std::uint64_t> expected;
      AppendRange(expected, 0, kBursts * kBurst);
      EXPECT_EQ(DataFrameNumbers(stored.lines), expected);
      // Each open stream holds what is meant for it, and only that.
      if (!isClosed(1)) {
        EXPECT_EQ(harness.StdoutLines(), stored.lines);
      }
      if (!isClosed(2)) {
        const std::string strErr = harness.Logger().Stderr();
        std::istringstream in(strErr);
        std::size_t nOther = 0;
        for (std::string strLine; std::getline(in, strLine);)
          nOther += strLine.rfind("tallyscribe: ", 0) == 0 ? 0 : 1;
        EXPECT_EQ(nOther, 0u) << "lines that are no status lines on stderr:\n" << strErr;
        EXPECT_NE(strErr.find("tallyscribe: logging to"), std::string::npos) << strErr;
        EXPECT_NE(strErr.find("tallyscribe: stopped: " + std::to_string(stored.lines.size()) +
                              " lines stored"),
                  std::string::npos)
            << strErr;
      }
    }
  }
}

}  // namespace
