// The power goes off at random moments while the logger stores lines on an ext4 disk: every
// line it printed as stored before the cut is in the day file afterwards, in order, and the
// file holds whole records only, with any torn bytes set aside beside it.
//
// A cut is the file system's shutdown without a journal flush on a loop-mounted image; the
// image is copied at once, and the copy is what the disk holds when the power comes back.
// Mounting the copy replays its journal, and a short run of the logger on it mends what the
// cut tore.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/faults/CLoopDisk.h"
#include "tests/faults/PowerCutSteps.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"

namespace {

constexpr int kCuts = 4;
// A cut that midnight separates from its mend is made again, at most this many times.
constexpr int kMaxExtraCuts = 2;
constexpr unsigned kDiskMegabytes = 32;
constexpr int kEarliestCutMs = 300;
constexpr int kLatestCutMs = 3000;
constexpr const char* kStarted = "tallyscribe: logging to";

// What one cut left.
struct CCut {
  int nAfterMs = 0;                // from the logger's first status line to the cut
  std::size_t nAnnounced = 0;      // lines on stdout before the cut
  std::size_t nRecords = 0;        // records in the day files once mended
  std::size_t nAnnouncedKept = 0;  // announced lines that open the day files, in order
  std::uintmax_t nTornBytes = 0;   // bytes in the side files
  bool bMidnight = false;          // the day changed between the cut and the mend
};

class PowerCutTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"HOME", m_work.File("home")}, {"XDG_DATA_HOME", m_work.File("home") + "/data"}};
  }

  // The environment's own failures (no mkfs.ext4, no loop device, no mount, no shutdown) come
  // back in strUnavailable, so that the first cut can skip the test for them.
  void RunCut(CCut& cut, std::string& strUnavailable);

  CTempDir m_work;
};

void PowerCutTest::RunCut(CCut& cut, std::string& strUnavailable) {
  // Declared first, so that it goes last, once both disks are unmounted.
  CTempDir place;
  const std::string strImage = place.File("live.img");
  const std::string strCopy = place.File("after.img");
  std::string strWhy;
  std::vector<std::string> announced;
  std::string strDateAtCut;
  {
    CLoopDisk disk;
    if (!CLoopDisk::Make(strImage, kDiskMegabytes, strWhy) ||
        !disk.Mount(strImage, place.File("live"), strWhy)) {
      strUnavailable = strWhy;
      return;
    }
    // The output folder was there long before the power went.
    const std::string strOut = disk.MountPoint() + "/out";
    std::filesystem::create_directories(strOut);
    ASSERT_TRUE(SyncFileSystem(disk.MountPoint()));

    CChildProcess logger;
    ASSERT_TRUE(
        logger.Start(TALLYSCRIBE_EXE, {"--headless", "--simulate", "--folder", strOut}, Env()));
    ASSERT_TRUE(logger.WaitForStderr(kStarted)) << logger.Stderr();
    // The random moment of the fault, not a wait for a condition.
    std::this_thread::sleep_for(std::chrono::milliseconds(cut.nAfterMs));
    strDateAtCut = LocalDate();
    announced = CompleteLines(logger.Stdout());
    if (!CutPowerUnder(disk, logger, strImage, strCopy, strUnavailable))
      return;
  }
  cut.nAnnounced = announced.size();

  // The folder then holds what the cut left, mended.
  CLoopDisk disk;
  std::string strMended;
  ASSERT_TRUE(
      MountAndMend(disk, strCopy, place.File("after"), m_work.File("no-device"), Env(), strMended));
  const std::string strOut = disk.MountPoint() + "/out";
  // Only today's file is opened: a file of the day before would stay as the cut left it.
  if (LocalDate() != strDateAtCut) {
    cut.bMidnight = true;
    return;
  }
  if (!std::filesystem::is_directory(strOut)) {
    ADD_FAILURE() << "the output folder is gone after the cut";
    return;
  }

  const CStoredRecords stored = ReadStoredRecords(strOut);
  cut.nRecords = stored.lines.size();
  while (cut.nAnnouncedKept < announced.size() && cut.nAnnouncedKept < stored.lines.size() &&
         announced[cut.nAnnouncedKept] == stored.lines[cut.nAnnouncedKept])
    ++cut.nAnnouncedKept;
  for (const auto& entry : std::filesystem::directory_iterator(strOut)) {
    const std::string strFile = entry.path().filename().string();
    if (entry.path().extension() != ".torn")
      continue;
    EXPECT_EQ(entry.path().stem().extension(), ".CSV") << strFile << " is not a day file's";
    cut.nTornBytes += entry.file_size();
  }

  EXPECT_EQ(stored.strProblem, "") << "the day file holds whole records only";
  EXPECT_EQ(cut.nAnnouncedKept, announced.size())
      << "every line announced before the cut is in the day file, in order; the first one "
         "missing: "
      << (cut.nAnnouncedKept < announced.size() ? announced[cut.nAnnouncedKept] : "")
      << "\nthe mending run said:\n"
      << strMended;
  if (cut.nTornBytes > 0)
    std::printf("%s", strMended.c_str());
}

TEST_F(PowerCutTest, EveryAnnouncedLineSurvivesACut) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a file system image needs root";
  const unsigned nSeed = ChooseFaultSeed();
  std::printf("power cuts with seed %u (TALLYSCRIBE_FAULT_SEED=%u repeats them)\n", nSeed, nSeed);
  RecordProperty("seed", std::to_string(nSeed));
  std::mt19937 random(nSeed);
  std::uniform_int_distribution<int> cutAfterMs(kEarliestCutMs, kLatestCutMs);

  int nMade = 0;
  for (int nCut = 1; nMade < kCuts && nCut <= kCuts + kMaxExtraCuts; ++nCut) {
    CCut cut;
    cut.nAfterMs = cutAfterMs(random);
    SCOPED_TRACE("cut " + std::to_string(nCut) + ", " + std::to_string(cut.nAfterMs) +
                 " ms after the logger started, seed " + std::to_string(nSeed));
    std::string strUnavailable;
    RunCut(cut, strUnavailable);
    if (!strUnavailable.empty()) {
      if (nCut == 1)
        GTEST_SKIP() << "no power cut can be made here: " << strUnavailable;
      FAIL() << strUnavailable;
    }
    if (HasFatalFailure())
      return;
    if (cut.bMidnight) {
      std::printf("cut %d: midnight passed before the mend; made again\n", nCut);
      continue;
    }
    ++nMade;
    std::printf(
        "cut %d at %d ms: %zu lines announced before the cut; after it %zu records in the day "
        "file, %zu of them the announced lines; %ju torn bytes set aside\n",
        nCut, cut.nAfterMs, cut.nAnnounced, cut.nRecords, cut.nAnnouncedKept, cut.nTornBytes);
    RecordProperty("cut" + std::to_string(nCut),
                   std::to_string(cut.nAnnounced) + " announced, " + std::to_string(cut.nRecords) +
                       " found, " + std::to_string(cut.nTornBytes) + " torn bytes");
  }
  EXPECT_EQ(nMade, kCuts);
}

}  // namespace
