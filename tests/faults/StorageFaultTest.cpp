// The output folder, the disk and the day file fail while the logger runs; it must drop the
// frames it cannot store, leave every stored record whole and resume by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr std::uint64_t kFramesDuringFault = 10;
constexpr std::uint64_t kFramesAfterFault = 10;

// One fault: frames before it are stored, frames while it lasts are dropped, frames after
// it are stored again.
struct CFaultScenario {
  std::string strFolder;
  std::uint64_t nFramesBefore = 5;
  std::function<void()> breakIt;
  std::function<void()> mendIt;
  // The fault took the earlier day file with it: only lines printed after it are on disk.
  bool bEarlierRecordsGone = false;
};

std::size_t CountOf(const std::string& strText, const std::string& strWhat) {
  std::size_t nCount = 0;
  for (std::size_t nAt = strText.find(strWhat); nAt != std::string::npos;
       nAt = strText.find(strWhat, nAt + 1))
    ++nCount;
  return nCount;
}

std::size_t DataLinesPrinted(const CLoggerHarness& harness) {
  return DataFrameNumbers(harness.StdoutLines()).size();
}

void RunFaultScenario(CLoggerHarness& harness, const CFaultScenario& scenario) {
  std::string strWhy;
  ASSERT_TRUE(harness.Start({"--folder", scenario.strFolder}, strWhy)) << strWhy;
  CChildProcess& logger = harness.Logger();
  const std::uint64_t nBefore = scenario.nFramesBefore;
  ASSERT_TRUE(harness.Send(0, nBefore));
  ASSERT_TRUE(logger.WaitForStdoutLines(nBefore)) << logger.Stderr();

  scenario.breakIt();
  if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
    return;
  // In rounds, so that the fault outlasts several passes with frames and several without.
  for (std::uint64_t nSent = 0; nSent < kFramesDuringFault; nSent += 2) {
    ASSERT_TRUE(harness.Send(nBefore + nSent, 2));
    ASSERT_TRUE(harness.Settle());
  }
  EXPECT_EQ(DataLinesPrinted(harness), nBefore) << "frames stored while the fault lasted";
  if (std::filesystem::exists(scenario.strFolder)) {
    const CStoredRecords during = ReadStoredRecords(scenario.strFolder);
    EXPECT_EQ(during.strProblem, "") << "while the fault lasted";
  }

  scenario.mendIt();
  const std::uint64_t nAfter = nBefore + kFramesDuringFault;
  ASSERT_TRUE(harness.Send(nAfter, kFramesAfterFault));
  ASSERT_TRUE(WaitFor([&] { return DataLinesPrinted(harness) == nBefore + kFramesAfterFault; }))
      << "logging did not resume: " << logger.Stderr();
  EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();
  // One line when storing stops, one when it works again, however long the fault lasts.
  const std::string strStderr = logger.Stderr();
  EXPECT_EQ(CountOf(strStderr, "frames are not stored until this is fixed"), 1u) << strStderr;
  EXPECT_EQ(CountOf(strStderr, "storing again"), 1u) << strStderr;

  const std::vector<std::string> printed = harness.StdoutLines();
  std::vector<std::uint64_t> expected;
  AppendRange(expected, 0, nBefore);
  AppendRange(expected, nAfter, kFramesAfterFault);
  EXPECT_EQ(DataFrameNumbers(printed), expected);

  const CStoredRecords stored = ReadStoredRecords(scenario.strFolder);
  EXPECT_EQ(stored.strProblem, "");
  const std::size_t nFirstOnDisk = scenario.bEarlierRecordsGone ? nBefore : 0;
  EXPECT_EQ(stored.lines, std::vector<std::string>(printed.begin() + nFirstOnDisk, printed.end()))
      << "the day file must hold exactly the lines printed as stored";
}

TEST(StorageFaultTest, OutputFolderMovedAwayAndBack) {
  CLoggerHarness harness;
  CFaultScenario scenario;
  scenario.strFolder = harness.Home() + "/out";
  const std::string strAway = harness.Home() + "/out.away";
  std::filesystem::create_directories(scenario.strFolder);
  scenario.breakIt = [&] { std::filesystem::rename(scenario.strFolder, strAway); };
  scenario.mendIt = [&] { std::filesystem::rename(strAway, scenario.strFolder); };
  RunFaultScenario(harness, scenario);
}

TEST(StorageFaultTest, OutputFolderDeletedAndMadeAgain) {
  CLoggerHarness harness;
  CFaultScenario scenario;
  scenario.strFolder = harness.Home() + "/out";
  std::filesystem::create_directories(scenario.strFolder);
  scenario.breakIt = [&] { std::filesystem::remove_all(scenario.strFolder); };
  scenario.mendIt = [&] { std::filesystem::create_directories(scenario.strFolder); };
  scenario.bEarlierRecordsGone = true;
  RunFaultScenario(harness, scenario);
}

TEST(StorageFaultTest, DayFileHeldByAnotherWriter) {
  CLoggerHarness harness;
  CFaultScenario scenario;
  scenario.strFolder = harness.Home() + "/out";
  std::filesystem::create_directories(scenario.strFolder);
  int hHeld = -1;
  scenario.breakIt = [&] {
    const std::vector<std::string> files = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(scenario.strFolder)) {
        if (entry.path().extension() == ".CSV")  // not the seal beside it
          names.push_back(entry.path().string());
      }
      return names;
    }();
    ASSERT_EQ(files.size(), 1u) << "one day file expected";
    hHeld = ::open(files[0].c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(hHeld, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(hHeld, LOCK_EX), 0) << std::strerror(errno);
  };
  scenario.mendIt = [&] {
    (void)::flock(hHeld, LOCK_UN);
    ::close(hHeld);
    hHeld = -1;
  };
  RunFaultScenario(harness, scenario);
  if (hHeld >= 0)
    ::close(hHeld);
}

// A small tmpfs, unmounted when the object goes.
class CSmallDisk {
 public:
  explicit CSmallDisk(const std::string& strPath) : m_strPath(strPath) {
    std::filesystem::create_directories(strPath);
    if (::mount("tallyscribe-test", strPath.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0)
      m_bMounted = true;
    else
      m_strWhy = std::strerror(errno);
  }
  ~CSmallDisk() {
    if (m_bMounted)
      (void)::umount2(m_strPath.c_str(), MNT_DETACH);
  }
  CSmallDisk(const CSmallDisk&) = delete;
  CSmallDisk& operator=(const CSmallDisk&) = delete;

  bool IsMounted() const { return m_bMounted; }
  const std::string& Why() const { return m_strWhy; }

 private:
  std::string m_strPath;
  bool m_bMounted = false;
  std::string m_strWhy;
};

// Writes strPath until the disk refuses more. true when it ended full (ENOSPC).
bool FillDisk(const std::string& strPath) {
  const int hFile = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (hFile < 0)
    return false;
  const std::string strBlock(4096, 'F');
  bool bFull = false;
  for (std::size_t nSize : {strBlock.size(), std::size_t{1}}) {
    for (;;) {
      if (::write(hFile, strBlock.data(), nSize) < 0) {
        bFull = errno == ENOSPC;
        break;
      }
    }
  }
  ::close(hFile);
  return bFull;
}

TEST(StorageFaultTest, DiskFullDropsFramesAndLoggingResumesWhenSpaceReturns) {
  CLoggerHarness harness;
  const std::string strFolder = harness.Home() + "/disk";
  CSmallDisk disk(strFolder);
  if (!disk.IsMounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << disk.Why();

  const std::string strFiller = strFolder + "/filler";
  CFaultScenario scenario;
  scenario.strFolder = strFolder;
  // 120 records end 16 bytes short of a page: the next one needs a second page, which a full
  // disk refuses halfway through the record.
  scenario.nFramesBefore = 120;
  scenario.breakIt = [&] { ASSERT_TRUE(FillDisk(strFiller)); };
  scenario.mendIt = [&] { std::filesystem::remove(strFiller); };
  RunFaultScenario(harness, scenario);
}

// A day file left with a torn record by a crash: the first status line stays the one a service
// manager waits for, the next says where the torn bytes went, and new records start whole.
TEST(StorageFaultTest, TornRecordLeftByACrashIsSetAsideBeforeLogging) {
  CLoggerHarness harness;
  const std::string strFolder = harness.Home() + "/out";
  std::filesystem::create_directories(strFolder);
  // Today's file (midnight during the test is not worth a case).
  const std::string strDayFile = strFolder + "/" + LocalDate() + ".CSV";
  const std::string strWhole = "2026/12/16,10:00:00,1,23,45,6,78\r\n";
  const std::string strTorn = "2026/12/16,10:00:0";
  {
    std::ofstream file(strDayFile, std::ios::binary);
    file << strWhole << strTorn;
  }
  std::string strWhy;
  ASSERT_TRUE(harness.Start({"--folder", strFolder}, strWhy)) << strWhy;
  CChildProcess& logger = harness.Logger();
  // The seal's word on the whole line it finds may follow on the same status line.
  const std::string strNotice = "tallyscribe: the end of " + strDayFile +
                                " was a torn record: 18 bytes set aside in " + strDayFile + ".torn";
  ASSERT_TRUE(logger.WaitForStderr(strNotice)) << logger.Stderr();
  EXPECT_EQ(logger.Stderr().rfind("tallyscribe: logging to ", 0), 0u) << logger.Stderr();
  ASSERT_TRUE(harness.Send(0, 3));
  ASSERT_TRUE(logger.WaitForStdoutLines(3)) << logger.Stderr();
  EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();

  const CStoredRecords stored = ReadStoredRecords(strFolder);
  EXPECT_EQ(stored.strProblem, "");
  ASSERT_EQ(stored.lines.size(), 4u);
  EXPECT_EQ(stored.lines[0] + "\r\n", strWhole);
  std::ifstream side(strDayFile + ".torn", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(side), {}), strTorn);
}

}  // namespace
