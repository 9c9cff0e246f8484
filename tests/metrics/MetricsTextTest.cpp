/*
 * Checks the metrics text that FormatMetrics makes from a snapshot. MakeSnapshot fills in known
 * numbers, the tests format them, and the result is either parsed back with ParsePromText or
 * searched for exact lines where the wording itself matters. The last test hands the same kind of
 * text to promtool, if that is installed.
 */
#include "metrics/MetricsText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/CTempDir.h"
#include "tests/support/PromText.h"

namespace {

using EFailure = EStoreFailure;

// A snapshot with every count different, so a value in the wrong place shows.
CMetricsSnapshot MakeSnapshot(const std::string& strPort) {
  CMetricsSnapshot snapshot;
  snapshot.strVersion = "1.2.0.0";
  snapshot.strPort = strPort;
  snapshot.bPortUp = true;
  snapshot.bStoringFailing = false;
  // Milliseconds, while the metric is in seconds: 1'700'000'000'250 must come out as
  // 1'700'000'000.25. The odd quarter second shows whether the fraction survives.
  snapshot.nStartMs = 1'700'000'000'250;
  CAcquisitionCounters& counters = snapshot.counters;
  counters.nStored = 1234;
  // The sum of the five reasons below, 1 + 2 + 3 + 4 + 5. Keep the two in step when a reason is
  // added.
  counters.nNotStored = 15;
  counters.nNotStoredBy[static_cast<std::size_t>(EFailure::kNoFolder)] = 1;
  counters.nNotStoredBy[static_cast<std::size_t>(EFailure::kDiskFull)] = 2;
  counters.nNotStoredBy[static_cast<std::size_t>(EFailure::kLocked)] = 3;
  counters.nNotStoredBy[static_cast<std::size_t>(EFailure::kSyncFailed)] = 4;
  counters.nNotStoredBy[static_cast<std::size_t>(EFailure::kOther)] = 5;
  counters.nSyncFailed = 6;
  counters.nTornSetAside = 7;
  counters.nPortLosses = 8;
  counters.nIncompleteFrames = 10;
  counters.nLastStoredMs = 1'700'000'123'000;
  // These are counts per bucket, not running totals: 1 + 2 + 1 = 4 syncs. The formatter adds them
  // up, so the text shows 1, then 3, then 4 at +Inf.
  counters.syncs.nCounts[0] = 1;      // up to 0.5 ms
  counters.syncs.nCounts[3] = 2;      // up to 5 ms
  counters.syncs.nCounts.back() = 1;  // above 10 s
  // Nanoseconds; the text gives them as 12.5 seconds.
  counters.syncs.nSumNs = 12'500'000'000;
  snapshot.nStdoutDropped = 9;
  return snapshot;
}

TEST(MetricsText, EveryNumberUnderItsNameWithThePortLabel) {
  const std::string strPort = "/dev/ttyUSB0";
  CPromText text;
  std::string strWhy;
  ASSERT_TRUE(ParsePromText(FormatMetrics(MakeSnapshot(strPort)), text, strWhy)) << strWhy;
  const std::map<std::string, std::string> port = {{"port", strPort}};
  struct Case {
    const char* pszName;
    std::map<std::string, std::string> extra;
    double dValue;
    const char* pszType;
  };
  // One row per expected series: the labels it has besides the port, its value and its declared
  // type. The values follow from MakeSnapshot, with times turned into seconds and flags into 0 or
  // 1.
  const Case cases[] = {
      {"tallyscribe_build_info", {{"version", "1.2.0.0"}}, 1, "gauge"},
      {"tallyscribe_start_time_seconds", {}, 1'700'000'000.25, "gauge"},
      {"tallyscribe_lines_stored_total", {}, 1234, "counter"},
      {"tallyscribe_frames_not_stored_total", {{"reason", "no_folder"}}, 1, "counter"},
      {"tallyscribe_frames_not_stored_total", {{"reason", "disk_full"}}, 2, "counter"},
      {"tallyscribe_frames_not_stored_total", {{"reason", "lock"}}, 3, "counter"},
      {"tallyscribe_frames_not_stored_total", {{"reason", "sync_failed"}}, 4, "counter"},
      {"tallyscribe_frames_not_stored_total", {{"reason", "other"}}, 5, "counter"},
      {"tallyscribe_lines_sync_failed_total", {}, 6, "counter"},
      {"tallyscribe_torn_records_set_aside_total", {}, 7, "counter"},
      {"tallyscribe_port_losses_total", {}, 8, "counter"},
      {"tallyscribe_incomplete_frames_dropped_total", {}, 10, "counter"},
      {"tallyscribe_port_up", {}, 1, "gauge"},
      {"tallyscribe_storing_failing", {}, 0, "gauge"},
      {"tallyscribe_last_stored_line_timestamp_seconds", {}, 1'700'000'123, "gauge"},
      {"tallyscribe_stdout_lines_dropped_total", {}, 9, "counter"},
  };
  for (const Case& c : cases) {
    // The lookup needs the full label set, so the row's own labels join the port: for disk_full
    // that is port and reason together.
    std::map<std::string, std::string> labels = port;
    labels.insert(c.extra.begin(), c.extra.end());
    const auto value = text.Value(c.pszName, labels);
    ASSERT_TRUE(value.has_value()) << c.pszName;
    EXPECT_DOUBLE_EQ(*value, c.dValue) << c.pszName;
    EXPECT_EQ(text.types[c.pszName], c.pszType) << c.pszName;
  }
  // One series per name and label set, each with the port label.
  std::set<std::string> series;
  // Goes over what was really written, not over the table, so series without a row above, such as
  // the histogram's, are checked as well.
  for (const CPromSample& sample : text.samples) {
    EXPECT_EQ(sample.labels.at("port"), strPort) << sample.strName;
    std::string strKey = sample.strName;
    for (const auto& [strLabel, strValue] : sample.labels)
      strKey += "," + strLabel + "=" + strValue;
    // The key is the name followed by its labels, for example
    // tallyscribe_port_up,port=/dev/ttyUSB0. insert gives false in second when the same key has
    // been there before.
    EXPECT_TRUE(series.insert(strKey).second) << strKey;
  }
}

TEST(MetricsText, SyncDurationsAreACumulativeHistogramInSeconds) {
  const std::string strText = FormatMetrics(MakeSnapshot("ttyS0"));
  EXPECT_NE(
      strText.find("tallyscribe_sync_duration_seconds_bucket{port=\"ttyS0\",le=\"0.0005\"} 1\n"),
      std::string::npos);
  // The 0.0025 bucket has no sync of its own and repeats the 1 from below; 0.005 then adds its 2
  // and makes 3.
  EXPECT_NE(strText.find("le=\"0.0025\"} 1\n"), std::string::npos);
  EXPECT_NE(strText.find("le=\"0.005\"} 3\n"), std::string::npos);
  EXPECT_NE(strText.find("le=\"10\"} 3\n"), std::string::npos);
  // The sync above 10 s shows in +Inf alone, which therefore has to equal the _count line below.
  EXPECT_NE(strText.find("le=\"+Inf\"} 4\n"), std::string::npos);
  EXPECT_NE(strText.find("tallyscribe_sync_duration_seconds_sum{port=\"ttyS0\"} 12.5\n"),
            std::string::npos);
  EXPECT_NE(strText.find("tallyscribe_sync_duration_seconds_count{port=\"ttyS0\"} 4\n"),
            std::string::npos);
  EXPECT_NE(strText.find("# TYPE tallyscribe_sync_duration_seconds histogram\n"),
            std::string::npos);
}

TEST(MetricsText, WithoutStdoutItsDropsAreLeftOut) {
  CMetricsSnapshot snapshot = MakeSnapshot("ttyS0");
  // An empty optional stands for no standard output, which differs from a count of 0: the metric
  // has to vanish together with its TYPE line.
  snapshot.nStdoutDropped.reset();
  // Both flags are the reverse of MakeSnapshot's, so the two tests together see each flag as 0 and
  // as 1.
  snapshot.bPortUp = false;
  snapshot.bStoringFailing = true;
  CPromText text;
  std::string strWhy;
  ASSERT_TRUE(ParsePromText(FormatMetrics(snapshot), text, strWhy)) << strWhy;
  EXPECT_EQ(text.types.count("tallyscribe_stdout_lines_dropped_total"), 0u);
  EXPECT_EQ(text.Value("tallyscribe_port_up"), 0);
  EXPECT_EQ(text.Value("tallyscribe_storing_failing"), 1);
}

TEST(MetricsText, LabelValuesAreEscaped) {
  struct Case {
    const char* pszName;
    std::string strRaw;
    std::string strEscaped;
  };
  // The literals are themselves escaped for C++. In the backslash row the three backslashes become
  // six. In "all at once" three characters become six, which also fixes the order of work:
  // doubling backslashes after the quote is escaped would double the one just added.
  const Case cases[] = {
      {"plain", "COM3", "COM3"},
      {"backslash", "\\\\.\\COM10", "\\\\\\\\.\\\\COM10"},
      {"double quote", "a\"b", "a\\\"b"},
      {"line feed", "a\nb", "a\\nb"},
      {"all at once", "\\\"\n", "\\\\\\\"\\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeLabelValue(c.strRaw), c.strEscaped) << c.pszName;
    CPromText text;
    std::string strWhy;
    ASSERT_TRUE(ParsePromText(FormatMetrics(MakeSnapshot(c.strRaw)), text, strWhy))
        << c.pszName << ": " << strWhy;
    // The round trip: what a reader of the text gets back is the raw port name, not its escaped
    // form.
    EXPECT_EQ(text.samples.front().labels.at("port"), c.strRaw) << c.pszName;
  }
}

// Prometheus' own checker, where it is installed: a port name with every character that
// needs escaping must not upset it.
TEST(MetricsText, PromtoolFindsNothingToComplainAbout) {
  // command -v ends with a status other than 0 when the shell finds no such program; the test is
  // then skipped, not failed.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "promtool is not installed (Debian package prometheus; "
                    "scripts/install-deps.sh installs it)";
  CTempDir dir;
  const std::string strFile = dir.File("tallyscribe.prom");
  {
    // The stream lives in its own block, so it is flushed and closed before promtool opens the
    // file.
    std::ofstream out(strFile, std::ios::binary);
    out << FormatMetrics(MakeSnapshot("/dev/serial/by-id/usb-\"odd\"\\name\nx"));
  }
  // The quotes keep the shell from splitting the path, and 2>&1 brings the error output into the
  // same pipe, so complaints reach strOutput.
  const std::string strCommand = "promtool check metrics <'" + strFile + "' 2>&1";
  FILE* pPipe = ::popen(strCommand.c_str(), "r");
  ASSERT_NE(pPipe, nullptr);
  std::string strOutput;
  char acBuffer[512];
  // Reads until fread gives 0 at the end of the output, before pclose waits for the command.
  while (const std::size_t nRead = std::fread(acBuffer, 1, sizeof acBuffer, pPipe))
    strOutput.append(acBuffer, nRead);
  EXPECT_EQ(::pclose(pPipe), 0) << strOutput;
  EXPECT_EQ(strOutput, "");
}

}  // namespace
