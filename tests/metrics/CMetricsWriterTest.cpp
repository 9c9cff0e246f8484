#include "metrics/CMetricsWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "metrics/CMetricsFeed.h"
#include "tests/support/CTempDir.h"
#include "tests/support/PromText.h"
#include "tests/support/WaitFor.h"

namespace {

std::string ReadFile(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects what the writer tells.
struct CProblems {
  std::mutex mx;
  std::vector<std::string> texts;
  CMetricsWriter::FProblem Sink() {
    return [this](const std::string& strText) {
      std::lock_guard lock(mx);
      texts.push_back(strText);
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mx);
    return texts;
  }
};

// A reader that polls the file while it is rewritten as fast as the writer can never finds
// it cut short or missing: every read parses whole, and is one of the texts written.
TEST(MetricsWriter, AReaderNeverSeesAPartialFile) {
  CTempDir dir;
  const std::string strPath = dir.File("tallyscribe.prom");
  std::atomic<std::uint64_t> nWrites{0};
  // Texts of different lengths: a read that mixes two writes, or stops short, shows.
  const auto makeText = [&] {
    const std::uint64_t n = nWrites.fetch_add(1);
    CMetricsSnapshot snapshot;
    snapshot.strPort = std::string(1 + n % 300, 'p');
    snapshot.counters.nStored = n;
    return FormatMetrics(snapshot);
  };
  CMetricsWriter writer(strPath, makeText, nullptr, std::chrono::milliseconds(1));
  ASSERT_TRUE(writer.Start());
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(strPath); }));

  std::atomic<bool> bDone{false};
  std::thread poker([&] {
    while (!bDone)
      writer.Poke();
  });
  std::uint64_t nReads = 0;
  std::uint64_t nLastStored = 0;
  bool bOk = true;
  while (bOk && (nReads < 3000 || nWrites < 3000)) {
    const std::string strText = ReadFile(strPath);
    ++nReads;
    CPromText text;
    std::string strWhy;
    bOk = ParsePromText(strText, text, strWhy);
    EXPECT_TRUE(bOk) << "read " << nReads << ": " << strWhy << "\n" << strText;
    if (!bOk)
      break;
    const auto nStored = text.Value("tallyscribe_lines_stored_total");
    ASSERT_TRUE(nStored.has_value());
    // The text of write n, exactly, and never an older file after a newer one.
    const auto n = static_cast<std::uint64_t>(*nStored);
    EXPECT_EQ(text.samples.front().labels.at("port"), std::string(1 + n % 300, 'p'));
    EXPECT_GE(n, nLastStored);
    nLastStored = n;
  }
  bDone = true;
  poker.join();
  writer.Stop();
  // Nothing left beside the file.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tallyscribe.prom"});
}

TEST(MetricsWriter, AFailureIsToldOnceAndTheRecoveryOnce) {
  CTempDir dir;
  const std::string strFolder = dir.File("later");
  const std::string strPath = strFolder + "/tallyscribe.prom";
  CProblems problems;
  std::atomic<int> nTexts{0};
  CMetricsWriter writer(
      strPath,
      [&] {
        ++nTexts;
        return std::string("# TYPE x gauge\nx 1\n");
      },
      problems.Sink(), std::chrono::milliseconds(1));
  ASSERT_TRUE(writer.Start());
  ASSERT_TRUE(WaitFor([&] { return nTexts > 20; }));  // many failed writes
  std::filesystem::create_directory(strFolder);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(strPath); }));
  ASSERT_TRUE(WaitFor([&] { return problems.Take().size() >= 2; }));
  const int nSoFar = nTexts;
  ASSERT_TRUE(WaitFor([&] { return nTexts > nSoFar + 20; }));  // many good writes
  writer.Stop();

  const std::vector<std::string> told = problems.Take();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "cannot write " + strPath +
                         ".tmp: No such file or directory; the logging "
                         "goes on");
  EXPECT_EQ(told[1], "metrics written again to " + strPath);
}

// The listener's calls pass through unchanged; the first write comes with the first event
// (after the front-end has told it), a change of port shows in the file at once, without
// waiting for the interval, and the stop shows the port closed.
class CCountingListener final : public CDocListener {
 public:
  void OnLineStored(std::string_view) override { ++nLines; }
  void OnAcquisitionStatus(const CAcquisitionStatus&) override { ++nStatus; }
  void OnSaveFailed() override { ++nSaveFailed; }
  void OnWorkerAlive() override { ++nAlive; }
  std::atomic<int> nLines{0}, nStatus{0}, nSaveFailed{0}, nAlive{0};
};

TEST(MetricsFeed, PassesEverythingOnAndWritesAtEachChangeOfPort) {
  CTempDir dir;
  const std::string strPath = dir.File("m.prom");
  CCountingListener next;
  CMetricsFeed feed(next);
  std::atomic<std::uint64_t> nStored{0};
  const auto counters = [&] {
    CAcquisitionCounters c;
    c.nStored = nStored;
    return c;
  };
  ASSERT_TRUE(feed.Start(
      strPath, counters, [] { return std::uint64_t{5}; }, nullptr, std::chrono::hours(1)));
  const auto fileValue = [&](const char* pszName) -> std::optional<double> {
    CPromText text;
    std::string strWhy;
    if (!ParsePromText(ReadFile(strPath), text, strWhy))
      return std::nullopt;
    return text.Value(pszName);
  };
  EXPECT_FALSE(std::filesystem::exists(strPath));  // nothing before the document has started

  CAcquisitionStatus status;
  status.eKind = CAcquisitionStatus::EKind::kStarted;
  status.ePort = CAcquisitionStatus::EPortState::kOpen;
  status.strPort = "ttyUSB0";
  nStored = 3;
  feed.OnAcquisitionStatus(status);
  ASSERT_TRUE(WaitFor([&] { return fileValue("tallyscribe_port_up") == 1; }));
  EXPECT_EQ(fileValue("tallyscribe_lines_stored_total"), 3);
  EXPECT_EQ(fileValue("tallyscribe_stdout_lines_dropped_total"), 5);

  status.eKind = CAcquisitionStatus::EKind::kStoreFailed;
  status.bStoring = false;
  feed.OnAcquisitionStatus(status);
  ASSERT_TRUE(WaitFor([&] { return fileValue("tallyscribe_storing_failing") == 1; }));

  status.eKind = CAcquisitionStatus::EKind::kPortLost;
  status.ePort = CAcquisitionStatus::EPortState::kLost;
  feed.OnAcquisitionStatus(status);
  ASSERT_TRUE(WaitFor([&] { return fileValue("tallyscribe_port_up") == 0; }));

  feed.OnLineStored("line");
  feed.OnSaveFailed();
  feed.OnWorkerAlive();
  EXPECT_EQ(next.nStatus, 3);
  EXPECT_EQ(next.nLines, 1);
  EXPECT_EQ(next.nSaveFailed, 1);
  EXPECT_EQ(next.nAlive, 1);

  // The stop: the document's last event, then the last write, which holds it.
  status = CAcquisitionStatus();
  status.eKind = CAcquisitionStatus::EKind::kStopped;
  nStored = 4;
  feed.OnAcquisitionStatus(status);
  feed.Stop();
  EXPECT_EQ(fileValue("tallyscribe_lines_stored_total"), 4);
  EXPECT_EQ(fileValue("tallyscribe_port_up"), 0);
  // Still the port's series: the stop's event names no port.
  EXPECT_NE(ReadFile(strPath).find("tallyscribe_port_up{port=\"ttyUSB0\"} 0\n"), std::string::npos);
}

}  // namespace
