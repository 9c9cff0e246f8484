// The logger started in surroundings that are not as they should be: a port that already
// holds bytes.
#include <gtest/gtest.h>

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

}  // namespace
