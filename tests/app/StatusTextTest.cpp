/*
 * Checks the text made from an acquisition status and the prefixing and escaping of a status line.
 * The DescribeStatus tests change one status object step by step, so each expected text also
 * depends on the fields set before it, and reordering the steps changes the results.
 */
#include "app/StatusText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusText, ControlBytesAreShownEscapedAndNothingElseChanges) {
  const struct {
    const char* pszCase;
    // A std::string because one case holds a NUL byte; its explicit length of 5 keeps the text
    // from ending after the "a".
    std::string strText;
    std::string strLine;
  } cases[] = {
      {"plain", "logging to /data/", "tallyscribe: logging to /data/\n"},
      {"line feed", "a\ntallyscribe: b", "tallyscribe: a\\ntallyscribe: b\n"},
      {"carriage return and tab", "a\rb\tc", "tallyscribe: a\\rb\\tc\n"},
      {"other control bytes", std::string("a\0b\x1b\x7f", 5), "tallyscribe: a\\x00b\\x1B\\x7F\n"},
      {"bytes above 127 pass", "caf\xc3\xa9 \\ C:\\Data", "tallyscribe: caf\xc3\xa9 \\ C:\\Data\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeStatusLine(c.strText), c.strLine) << c.pszCase;
}

TEST(StatusText, TheFirstLineNeverClaimsAFileThatIsNotReady) {
  CAcquisitionStatus status;
  status.eKind = CAcquisitionStatus::EKind::kStarted;
  status.strFolder = "/data/";
  status.strPort = "ttyUSB0";
  status.ePort = CAcquisitionStatus::EPortState::kOpen;
  EXPECT_EQ(DescribeStatus(status), "logging to /data/ from port ttyUSB0");

  // The kind is still kStarted: clearing bStoring alone turns "logging to" into "waiting to log
  // to" and appends the reason after the port.
  status.bStoring = false;
  status.strStoreWhy = "cannot store in /data/: the folder does not exist";
  EXPECT_EQ(DescribeStatus(status),
            "waiting to log to /data/ from port ttyUSB0: cannot store in /data/: the folder does "
            "not exist");

  status.eKind = CAcquisitionStatus::EKind::kStopped;
  status.nStored = 12;
  status.nNotStored = 3;
  status.nPortLosses = 1;
  EXPECT_EQ(DescribeStatus(status),
            "stopped: 12 lines stored, 3 frames not stored, port lost 1 times");
  // At zero this count has no clause in the text; at 7 its clause comes before the port losses.
  status.nSyncFailed = 7;
  EXPECT_EQ(DescribeStatus(status),
            "stopped: 12 lines stored, 3 frames not stored, 7 lines whose sync failed, port lost "
            "1 times");
}

TEST(StatusText, AFailedSyncSaysHowManyLinesOfThePassMayBeLost) {
  CAcquisitionStatus status;
  status.eKind = CAcquisitionStatus::EKind::kStoreFailed;
  status.strWhy = "cannot store in /data/20261216.CSV: sync failed: Input/output error";
  EXPECT_EQ(DescribeStatus(status),
            "cannot store in /data/20261216.CSV: sync failed: Input/output error; frames are not "
            "stored until this is fixed");
  // A count above zero replaces the ending about frames not being stored, and a count of 1 takes
  // the singular "line".
  status.nUnsyncedLines = 9;
  EXPECT_EQ(DescribeStatus(status),
            "cannot store in /data/20261216.CSV: sync failed: Input/output error; 9 lines of "
            "this pass may be lost");
  status.nUnsyncedLines = 1;
  EXPECT_EQ(DescribeStatus(status),
            "cannot store in /data/20261216.CSV: sync failed: Input/output error; 1 line of this "
            "pass may be lost");
}

}  // namespace
