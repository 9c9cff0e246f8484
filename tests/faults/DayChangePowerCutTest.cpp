// The power goes off while the logger lets go of the day that ends at midnight. Its final
// checkpoint and its .minisig must never vouch for lines that the disk does not hold: after
// the cut the day that ended verifies as intact or with a warning, never as altered, its
// .minisig (when one survived) passes minisign, and every line printed as stored is stored.
//
// The logger runs in a zone whose midnight is a few seconds away, on a device that sends at
// the line rate. It is held still (SIGSTOP) while it writes a line just before midnight and let
// go just after, as a busy machine may hold it, so that the pass that crosses midnight holds
// lines of both days. The power is cut at a step of the day change (the old day's seal closed,
// its .minisig put in place, the new day's seal made) or at a random moment after midnight; the
// cut is made as in PowerCutTest.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "simulator/CDeviceSimulator.h"
#include "tests/faults/CFolderWatch.h"
#include "tests/faults/CLoggerHarness.h"
#include "tests/faults/CLoopDisk.h"
#include "tests/faults/PowerCutSteps.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr unsigned kDiskMegabytes = 32;
constexpr const char* kStarted = "tallyscribe: logging to";
// How far midnight is when the logger starts. A cut whose logger was not held in a pass before
// midnight (it had stored too little by then, or its next pass came too late) is made again
// with the next one.
constexpr long kMarginsSeconds[] = {3, 4, 5, 8, 15};
// Lines stored before the logger is held: the day that ends has a seal and lines to vouch for.
constexpr std::size_t kLinesBefore = 20;
// The logger is first held from this long before midnight to this long before it, and then
// until this long after it.
constexpr milliseconds kFirstHoldFrom{600};
constexpr milliseconds kFirstHoldTo{250};
constexpr milliseconds kSecondHoldPast{50};
constexpr int kLatestRandomCutMs = 300;

enum class EMoment {
  kSealClosed,       // the old day's signature is begun: its final checkpoint is written
  kSignaturePlaced,  // the old day's .minisig is renamed into place
  kNewSealMade,      // the new day's seal is made
  kRandom,           // a random moment after the logger was let go
};

const char* MomentName(EMoment eMoment) {
  switch (eMoment) {
    case EMoment::kSealClosed:
      return "as the seal closed";
    case EMoment::kSignaturePlaced:
      return "as the .minisig was placed";
    case EMoment::kNewSealMade:
      return "as the new day's seal was made";
    case EMoment::kRandom:
      break;
  }
  return "at random";
}

// What one cut left.
struct CCut {
  EMoment eMoment = EMoment::kRandom;
  int nAfterMs = 0;            // kRandom: from letting the logger go to the cut
  bool bMadeAgain = false;     // the logger was not held before midnight: made again
  std::size_t nAnnounced = 0;  // lines on stdout before the cut
  std::size_t nRecords = 0;    // records in the day files after the cut, mended
  bool bSignature = false;     // the old day's .minisig survived
  std::string strVerdict;      // what --verify said of the old day
};

// The day after strDay, both as day files are named (YYYYMMDD).
std::string NextDay(const std::string& strDay) {
  std::tm day{};
  day.tm_year = std::stoi(strDay.substr(0, 4)) - 1900;
  day.tm_mon = std::stoi(strDay.substr(4, 2)) - 1;
  day.tm_mday = std::stoi(strDay.substr(6, 2)) + 1;
  day.tm_hour = 12;
  const std::time_t next = ::timegm(&day);
  (void)::gmtime_r(&next, &day);
  char acDate[16];
  (void)std::strftime(acDate, sizeof acDate, "%Y%m%d", &day);
  return acDate;
}

// Every line announced opens the stored lines of the day file strName, in order.
void ExpectOpenedBy(const std::vector<std::string>& stored,
                    const std::vector<std::string>& announced, const std::string& strName) {
  std::size_t nKept = 0;
  while (nKept < announced.size() && nKept < stored.size() && announced[nKept] == stored[nKept])
    ++nKept;
  EXPECT_EQ(nKept, announced.size()) << "every line announced before the cut is in " << strName
                                     << ", in order; the first one missing: "
                                     << (nKept < announced.size() ? announced[nKept] : "");
}

// true once the process is stopped by a signal.
bool IsStopped(int nPid) {
  std::ifstream stat("/proc/" + std::to_string(nPid) + "/stat");
  std::string strStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) S ...": the name may hold anything, so the state follows its last ')'.
  const std::size_t nClose = strStat.rfind(')');
  return nClose != std::string::npos && nClose + 2 < strStat.size() &&
         (strStat[nClose + 2] == 'T' || strStat[nClose + 2] == 't');
}

class DayChangePowerCutTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> Env() const {
    return {{"HOME", m_home.Path()}, {"XDG_DATA_HOME", m_home.File("data")}};
  }
  std::string PublicKey() const { return m_home.File("data") + "/TallyScribe/seal.pub"; }

  // The environment's own failures (no mkfs.ext4, no loop device, no mount, no shutdown, no
  // inotify) come back in strUnavailable, so that the first cut can skip the test for them.
  void RunCut(CCut& cut, long nMarginSeconds, std::string& strUnavailable);

  CTempDir m_home;  // one seal key for every cut
};

void DayChangePowerCutTest::RunCut(CCut& cut, long nMarginSeconds, std::string& strUnavailable) {
  // Declared first, so that it goes last, once both disks are unmounted.
  CTempDir place;
  const std::string strImage = place.File("live.img");
  const std::string strCopy = place.File("after.img");
  std::map<std::string, std::string> env = Env();
  std::string strOldDay;
  std::time_t midnightTime = 0;
  env["TZ"] = ZoneWithMidnightIn(nMarginSeconds, strOldDay, midnightTime);
  const auto midnight = system_clock::from_time_t(midnightTime);
  const std::string strDayName = strOldDay + ".CSV";
  std::string strWhy;
  std::vector<std::string> announced;
  {
    CLoopDisk disk;
    if (!CLoopDisk::Make(strImage, kDiskMegabytes, strWhy) ||
        !disk.Mount(strImage, place.File("live"), strWhy)) {
      strUnavailable = strWhy;
      return;
    }
    const std::string strOut = disk.MountPoint() + "/out";
    std::filesystem::create_directories(strOut);
    ASSERT_TRUE(SyncFileSystem(disk.MountPoint()));
    CFolderWatch watch;
    if (!watch.Watch(strOut, strWhy)) {
      strUnavailable = strWhy;
      return;
    }

    CDeviceSimulator device;
    ASSERT_TRUE(device.Plug(strWhy)) << strWhy;
    CChildProcess logger;
    ASSERT_TRUE(logger.Start(
        TALLYSCRIBE_EXE, {"--headless", "--port", device.DevicePath(), "--folder", strOut}, env));
    ASSERT_TRUE(logger.WaitForStderr(kStarted)) << logger.Stderr();
    ASSERT_TRUE(device.Start(strWhy)) << strWhy;
    ASSERT_TRUE(logger.WaitForStdoutLines(kLinesBefore)) << logger.Stderr();
    if (system_clock::now() + kFirstHoldFrom >= midnight) {
      cut.bMadeAgain = true;
      return;
    }

    // Held while the device goes on sending, then let go shortly before midnight: its next
    // pass has a backlog of lines to write. Held again at the first of them, until just after
    // midnight, so that the pass crosses midnight with lines of the old day not yet synced.
    const auto hold = [&] {
      logger.Signal(SIGSTOP);
      return WaitFor([&] { return IsStopped(logger.Pid()); });
    };
    const auto waitUntil = [](system_clock::time_point until) {
      return WaitFor([&] { return system_clock::now() >= until; }, milliseconds(60000));
    };
    ASSERT_TRUE(waitUntil(midnight - kFirstHoldFrom));
    ASSERT_TRUE(hold());
    ASSERT_TRUE(waitUntil(midnight - kFirstHoldTo));
    watch.Forget();
    logger.Signal(SIGCONT);
    // A pass that had its lines written and was syncing them when held sleeps a whole poll
    // interval before the backlog: on a loaded machine that may be past midnight.
    if (!watch.WaitFor(strDayName, CFolderWatch::EChange::kWritten, kFirstHoldTo) || !hold() ||
        system_clock::now() >= midnight) {
      cut.bMadeAgain = true;
      return;
    }
    ASSERT_TRUE(waitUntil(midnight + kSecondHoldPast));
    logger.Signal(SIGCONT);

    // The moment of the fault, not a wait for a condition to judge.
    switch (cut.eMoment) {
      case EMoment::kSealClosed:
        // Its temporary file, whatever its name, is the first file named after the .minisig.
        ASSERT_TRUE(watch.WaitForStart(strDayName + ".minisig", CFolderWatch::EChange::kAppeared,
                                       milliseconds(20000)))
            << logger.Stderr();
        break;
      case EMoment::kSignaturePlaced:
        ASSERT_TRUE(watch.WaitFor(strDayName + ".minisig", CFolderWatch::EChange::kAppeared,
                                  milliseconds(20000)))
            << logger.Stderr();
        break;
      case EMoment::kNewSealMade:
        ASSERT_TRUE(watch.WaitFor(NextDay(strOldDay) + ".CSV.seal",
                                  CFolderWatch::EChange::kAppeared, milliseconds(20000)))
            << logger.Stderr();
        break;
      case EMoment::kRandom:
        std::this_thread::sleep_for(milliseconds(cut.nAfterMs));
        break;
    }
    announced = CompleteLines(logger.Stdout());
    if (!CutPowerUnder(disk, logger, strImage, strCopy, strUnavailable))
      return;
  }
  cut.nAnnounced = announced.size();

  // In the same zone, the logger mends the new day's file when it opens it at start-up. The
  // day that ended stays as the cut left it.
  CLoopDisk disk;
  std::string strMended;
  ASSERT_TRUE(
      MountAndMend(disk, strCopy, place.File("after"), place.File("no-device"), env, strMended));
  const std::string strOut = disk.MountPoint() + "/out";

  // Each day's announced lines open its file, in order. The new day's file was mended; the
  // day that ended never is, so a cut may leave bytes at its end that were never announced.
  const std::string strNewDayName = NextDay(strOldDay) + ".CSV";
  CStoredRecords oldDay;
  CStoredRecords newDay;
  AddDayFileRecords(strOut + "/" + strDayName, oldDay);
  AddDayFileRecords(strOut + "/" + strNewDayName, newDay);
  cut.nRecords = oldDay.lines.size() + newDay.lines.size();
  EXPECT_EQ(newDay.strProblem, "") << "the new day's file holds whole records only";
  const std::string strOldStamp =
      strOldDay.substr(0, 4) + "/" + strOldDay.substr(4, 2) + "/" + strOldDay.substr(6, 2) + ",";
  const auto oldEnd =
      std::find_if(announced.begin(), announced.end(),
                   [&](const std::string& strLine) { return !strLine.starts_with(strOldStamp); });
  ExpectOpenedBy(oldDay.lines, {announced.begin(), oldEnd}, strDayName);
  ExpectOpenedBy(newDay.lines, {oldEnd, announced.end()}, strNewDayName);

  // An honest day is never altered, whichever day it is.
  for (const auto& entry : std::filesystem::directory_iterator(strOut)) {
    if (entry.path().extension() != ".CSV")
      continue;
    const std::string strFile = entry.path().string();
    const CVerifyRun verify = RunVerify(env, {strFile});
    EXPECT_TRUE(verify.nExit == 0 || verify.nExit == 1)
        << "--verify " << strFile << " ended with " << verify.nExit.value_or(-1) << ":\n"
        << verify.strOut << verify.strErr;
    if (entry.path().filename() == strDayName)
      cut.strVerdict = verify.strOut;
  }
  const std::string strOldFile = strOut + "/" + strDayName;
  cut.bSignature = std::filesystem::exists(strOldFile + ".minisig");
  if (cut.bSignature) {
    std::string strMinisignOut;
    EXPECT_TRUE(
        RunTool("minisign", {"-V", "-p", PublicKey(), "-m", strOldFile}, strMinisignOut, strWhy))
        << strWhy;
  }
}

// The cut comes as the seal of the day that ends is closed, as its signature is put in place,
// as the new day's seal is made, and twice at random shortly after midnight.
TEST_F(DayChangePowerCutTest, TheDayThatEndedNeverVerifiesAsAltered) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a file system image needs root";
  const unsigned nSeed = ChooseFaultSeed();
  std::printf("power cuts with seed %u (TALLYSCRIBE_FAULT_SEED=%u repeats them)\n", nSeed, nSeed);
  RecordProperty("seed", std::to_string(nSeed));
  std::mt19937 random(nSeed);
  std::uniform_int_distribution<int> cutAfterMs(0, kLatestRandomCutMs);

  const EMoment moments[] = {EMoment::kSealClosed, EMoment::kSignaturePlaced, EMoment::kNewSealMade,
                             EMoment::kRandom, EMoment::kRandom};
  int nCut = 0;
  for (const EMoment eMoment : moments) {
    ++nCut;
    CCut cut;
    for (const long nMarginSeconds : kMarginsSeconds) {
      cut = CCut{};
      cut.eMoment = eMoment;
      cut.nAfterMs = cutAfterMs(random);
      SCOPED_TRACE("cut " + std::to_string(nCut) + " " + MomentName(eMoment) +
                   (eMoment == EMoment::kRandom ? " " + std::to_string(cut.nAfterMs) + " ms" : "") +
                   ", midnight " + std::to_string(nMarginSeconds) + " s after the start, seed " +
                   std::to_string(nSeed));
      std::string strUnavailable;
      RunCut(cut, nMarginSeconds, strUnavailable);
      if (!strUnavailable.empty()) {
        if (nCut == 1)
          GTEST_SKIP() << "no power cut can be made here: " << strUnavailable;
        FAIL() << strUnavailable;
      }
      if (HasFatalFailure())
        return;
      if (!cut.bMadeAgain)
        break;
      std::printf("cut %d: the logger was not held before midnight; made again\n", nCut);
    }
    ASSERT_FALSE(cut.bMadeAgain) << "the logger was never held in a pass before midnight";
    std::printf(
        "cut %d %s: %zu lines announced before the cut, %zu records after it; .minisig %s; "
        "--verify: %s",
        nCut, MomentName(eMoment), cut.nAnnounced, cut.nRecords, cut.bSignature ? "kept" : "none",
        cut.strVerdict.c_str());
  }
}

}  // namespace
