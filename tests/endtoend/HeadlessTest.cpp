// The real tallyscribe --headless process against pseudo-terminals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/CPtyPair.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

std::string ReadFile(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& strPath, const std::string& strText) {
  std::ofstream out(strPath, std::ios::binary);
  out << strText;
}

// The day files in a folder, by name.
std::vector<std::string> DayFiles(const std::string& strFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    const std::string strName = entry.path().filename().string();
    // The length test keeps substr from starting before the string and drops a file named just
    // ".CSV". Signature files end in ".minisig", so they are never counted as day files.
    if (strName.size() > 4 && strName.substr(strName.size() - 4) == ".CSV") {
      names.push_back(strName);
    }
  }
  // directory_iterator gives no fixed order. With one naming style the names sort by date, because
  // year, month and day have fixed widths.
  std::sort(names.begin(), names.end());
  return names;
}

// The file name a record's date gives: "2024/07/09,..." -> "20240709.CSV".
std::string NameForRecord(const std::string& strRecord, bool bCompat) {
  // Picks the digits by position, so the record must start with a ten-character date: offsets 0, 5
  // and 8 skip the slashes. With bCompat, "2024/07/09" gives "CC20240709.CSV".
  return (bCompat ? "CC" : "") + strRecord.substr(0, 4) + strRecord.substr(5, 2) +
         strRecord.substr(8, 2) + ".CSV";
}

// The processes that have a device open, as "pid name" lines: shows who holds a port that the
// logger cannot reopen.
std::string HoldersOf(const std::string& strDevice) {
  struct stat device {};
  if (stat(strDevice.c_str(), &device) != 0)
    return strDevice + " is gone\n";
  std::string strHolders;
  // With an error code, a process that has ended or whose fd folder may not be read gives an empty
  // range instead of an exception. "no process" therefore covers only the processes this test may
  // inspect.
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string strPid = process.path().filename().string();
    if (strPid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", error)) {
      struct stat open {};
      // stat follows the fd link to the open file itself, and the device numbers are compared
      // rather than the paths, so a holder that opened the device through a symlink is found too.
      // st_rdev identifies a device only for device files, hence the S_ISCHR test.
      if (stat(fd.path().c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
          open.st_rdev == device.st_rdev) {
        // The comm file ends in a newline, which also ends this entry.
        strHolders += strPid + " " + ReadFile(process.path().string() + "/comm");
        // One match is enough: a process with several descriptors on the device is listed once.
        break;
      }
    }
  }
  return strDevice + " is open in: " + (strHolders.empty() ? "no process\n" : "\n" + strHolders);
}

// Gives each test its own home folder, output folder and pseudo-terminal, so settings and day
// files never carry over from one test to another. Within a test they are shared by every logger
// it starts.
class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest() {
    m_strOut = m_home.Path() + "/out";
    std::filesystem::create_directories(m_strOut);
    std::string strWhy;
    // ASSERT macros return from the enclosing function and cannot be used in a constructor. A
    // failed EXPECT is recorded, and the test body still runs.
    EXPECT_TRUE(m_pty.Open(strWhy)) << strWhy;
  }

  std::map<std::string, std::string> Env() const {
    return {{"XDG_DATA_HOME", m_home.Path() + "/data"}, {"HOME", m_home.Path()}};
  }
  // Must stay under the XDG_DATA_HOME that Env() passes, or the settings a test writes here would
  // not be the ones the logger reads.
  std::string IniPath() const { return m_home.Path() + "/data/TallyScribe/TallyScribe.ini"; }

  // Starts the logger and waits for its first status line: the port is open from then on.
  void StartLogger(CChildProcess& logger, const std::vector<std::string>& args) {
    ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, args, Env()));
    ASSERT_TRUE(logger.WaitForStderr("tallyscribe: logging to")) << logger.Stderr();
  }

  void StopLogger(CChildProcess& logger) {
    logger.Signal(SIGTERM);
    const auto nExit = logger.WaitExit();
    // An empty result means no exit status was obtained, so it is ruled out before the value is
    // read below.
    ASSERT_TRUE(nExit.has_value());
    EXPECT_EQ(*nExit, 0) << logger.Stderr();
    EXPECT_NE(logger.Stderr().find("tallyscribe: stopped"), std::string::npos);
  }

  CTempDir m_home;
  std::string m_strOut;
  CPtyPair m_pty;
};

TEST_F(HeadlessTest, FramesBecomeRecordsInTheDayFileAndLinesOnStdout) {
  for (const bool bCompat : {false, true}) {
    SCOPED_TRACE(bCompat ? "CC names" : "plain names");
    // A fresh folder for each pass, so the file from the plain-names pass is not counted in the CC
    // pass.
    CTempDir out;
    CChildProcess logger;
    StartLogger(logger, {"--headless", "--port", m_pty.SlavePath(), "--folder", out.Path(),
                         bCompat ? "--cc" : "--no-cc"});
    // Three frames of nine bytes. The first literal is split after \x01 because a hex escape takes
    // in every hex digit that follows, and "ABC" would become part of it.
    ASSERT_TRUE(m_pty.Write(std::string("123:F456\x01") + "ABC<=?789" + "987;<4329"));
    ASSERT_TRUE(logger.WaitForStdoutLines(3)) << logger.Stderr();
    StopLogger(logger);

    const std::string strOut = logger.Stdout();
    // Each stdout line is 33 bytes: 19 of date and time, a 13-character tail and the line end. In
    // the file a record takes 34, as it ends in CR LF.
    ASSERT_EQ(strOut.size(), 3u * 33u);
    // In the fourth and fifth characters of a frame, ':' to '=' come out as A to D: ":F" gives AF,
    // "<=" gives CD, ";<" gives BC. The '?' in sixth place stays as it is, and the ninth byte does
    // not appear in the record.
    const std::vector<std::string> expectedTails = {",1,23,AF,4,56", ",A,BC,CD,?,78",
                                                    ",9,87,BC,4,32"};
    const std::vector<std::string> files = DayFiles(out.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], NameForRecord(strOut, bCompat));
    // The stop closed the seal: the day's signature is there and the check finds all intact.
    const std::string strDayFile = out.Path() + "/" + files[0];
    EXPECT_TRUE(std::filesystem::exists(strDayFile + ".minisig"));
    CChildProcess verifier;
    ASSERT_TRUE(verifier.Start(TALLYSCRIBE_EXE, {"--verify", strDayFile}, Env()));
    // WaitExit returns an optional, and an empty one does not equal 0, so a verifier without an
    // exit status fails here too.
    EXPECT_EQ(verifier.WaitExit(), 0) << verifier.Stdout() << verifier.Stderr();
    EXPECT_NE(verifier.Stdout().find(": intact: 3 records sealed"), std::string::npos)
        << verifier.Stdout();
    const std::string strFile = ReadFile(strDayFile);
    ASSERT_EQ(strFile.size(), 3u * 34u);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string strLine = strOut.substr(i * 33, 32);
      // The first 19 characters hold the time of the run and cannot be known beforehand, so only
      // the tail is compared with fixed text. The next check covers them by requiring the file and
      // stdout to agree.
      EXPECT_EQ(strLine.substr(19), expectedTails[i]) << "line " << i;
      EXPECT_EQ(strFile.substr(i * 34, 34), strLine + "\r\n") << "record " << i;
    }
  }
}

TEST_F(HeadlessTest, SecondRunAppendsToTheSameDayFile) {
  for (int nRun = 1; nRun <= 2; ++nRun) {
    CChildProcess logger;
    StartLogger(logger, {"--headless", "--port", m_pty.SlavePath(), "--folder", m_strOut});
    ASSERT_TRUE(m_pty.Write("123456789"));
    ASSERT_TRUE(logger.WaitForStdoutLines(1)) << logger.Stderr();
    StopLogger(logger);
  }
  const std::vector<std::string> files = DayFiles(m_strOut);
  ASSERT_FALSE(files.empty());
  // Sums over all day files, so the check also holds if the date changes between the runs. Two
  // appended records make 68 bytes; a second run that overwrote the first would leave 34.
  std::size_t nTotal = 0;
  for (const std::string& strName : files)
    nTotal += ReadFile(m_strOut + "/" + strName).size();
  EXPECT_EQ(nTotal, 2u * 34u);
}

TEST_F(HeadlessTest, UsesTheStoredSettingsAndOverridesDoNotRewriteThem) {
  std::filesystem::create_directories(m_home.Path() + "/data/TallyScribe");
  // The comment line, the mixed-case keys and the uneven spacing matter: the comparison at the end
  // would show any rewriting of the file, even one that kept the values.
  const std::string strIni =
      "; written by hand\r\n[TallyScribe]\r\nComPort = " + m_pty.SlavePath() +
      "\r\nFILEPATH=" + m_strOut + "\r\nCOMPATIOLDVER=1\r\n";
  WriteFile(IniPath(), strIni);
  {
    CChildProcess logger;
    // No port, folder or name style is given, so all three have to come from the ini file.
    StartLogger(logger, {"--headless"});
    ASSERT_TRUE(m_pty.Write("123456789"));
    ASSERT_TRUE(logger.WaitForStdoutLines(1)) << logger.Stderr();
    StopLogger(logger);
    const std::vector<std::string> files = DayFiles(m_strOut);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(0, 2), "CC");
  }
  {
    CTempDir other;
    CChildProcess logger;
    // Overrides the folder and the name style only; the port still comes from the ini file.
    StartLogger(logger, {"--headless", "--folder", other.Path(), "--no-cc"});
    ASSERT_TRUE(m_pty.Write("123456789"));
    ASSERT_TRUE(logger.WaitForStdoutLines(1)) << logger.Stderr();
    StopLogger(logger);
    const std::vector<std::string> files = DayFiles(other.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].substr(0, 2), "CC");
  }
  EXPECT_EQ(ReadFile(IniPath()), strIni);
}

TEST_F(HeadlessTest, StartUpFailuresSayWhyAndExitNonZero) {
  std::filesystem::create_directories(m_home.Path() + "/data/TallyScribe");
  WriteFile(IniPath(), "[TALLYSCRIBE]\nFILEPATH=\n");
  CChildProcess logger;
  ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, {"--headless"}, Env()));
  ASSERT_EQ(logger.WaitExit(), 1);
  EXPECT_NE(logger.Stderr().find("tallyscribe: no output folder is set"), std::string::npos)
      << logger.Stderr();

  // The folder on the command line gets this run past the missing setting above, to a later
  // failure. Both exit with 1, so the message tells them apart; an unknown option exits with 2.
  CChildProcess tooLong;
  ASSERT_TRUE(
      tooLong.Start(TALLYSCRIBE_EXE, {"--headless", "--folder", std::string(260, 'x')}, Env()));
  ASSERT_EQ(tooLong.WaitExit(), 1);
  EXPECT_NE(tooLong.Stderr().find("tallyscribe: cannot start logging"), std::string::npos)
      << tooLong.Stderr();

  CChildProcess usage;
  ASSERT_TRUE(usage.Start(TALLYSCRIBE_EXE, {"--headless", "--bogus"}, Env()));
  EXPECT_EQ(usage.WaitExit(), 2);
}

TEST_F(HeadlessTest, TermEndsAnIdleOrBusyRunCleanly) {
  {
    CChildProcess idle;
    StartLogger(idle, {"--headless", "--folder", m_strOut});  // no port: idle
    // Read without waiting, so this text must have arrived by the time StartLogger sees the first
    // status line.
    EXPECT_NE(idle.Stderr().find("no port (none configured)"), std::string::npos);
    StopLogger(idle);
  }
  {
    CChildProcess busy;
    StartLogger(busy, {"--headless", "--port", m_pty.SlavePath(), "--folder", m_strOut});
    std::string strBurst;
    for (int i = 0; i < 200; ++i)
      strBurst += "123456789";
    ASSERT_TRUE(m_pty.Write(strBurst));
    // Waits for only one of the 200 records (1800 bytes sent), so that the stop can arrive while
    // the rest are still being handled.
    ASSERT_TRUE(busy.WaitForStdoutLines(1));
    StopLogger(busy);
  }
  for (const std::string& strName : DayFiles(m_strOut)) {
    // How many records were written before the stop is left open; what counts is that none was cut
    // short, so each size is a multiple of 34.
    EXPECT_EQ(ReadFile(m_strOut + "/" + strName).size() % 34u, 0u);
  }
}

TEST_F(HeadlessTest, ResumesWhenTheDeviceComesBackUnderTheSameName) {
  // Each new pseudo-terminal may have a different path. The link gives the logger one lasting
  // name, which the loop below points at each new device.
  const std::string strLink = m_home.Path() + "/device";
  std::filesystem::create_symlink(m_pty.SlavePath(), strLink);
  CChildProcess logger;
  StartLogger(logger, {"--headless", "--port", strLink, "--folder", m_strOut});
  ASSERT_TRUE(m_pty.Write("123456789"));
  ASSERT_TRUE(logger.WaitForStdoutLines(1));

  // Counts over all of stderr since the start, so the totals grow with each round and are compared
  // with nReturn, not with 1.
  auto countInStderr = [&logger](const std::string& strText) {
    const std::string strErr = logger.Stderr();
    std::size_t nCount = 0;
    for (std::size_t n = strErr.find(strText); n != std::string::npos;
         n = strErr.find(strText, n + 1)) {
      ++nCount;
    }
    return nCount;
  };
  auto countLost = [&] { return countInStderr("lost"); };
  auto countReopened = [&] { return countInStderr("now logging to " + m_strOut + " from port"); };
  // Lives outside the loop because the device opened in one round is the one unplugged in the
  // next. It is null only in the first round, when the fixture's m_pty is in use.
  std::unique_ptr<CPtyPair> pDevice;
  for (std::size_t nReturn = 1; nReturn <= 2; ++nReturn) {
    // Unplugged, the device's name goes with it, as udev removes a /dev/serial/by-id link: a
    // name left pointing at the old pseudo-terminal would open whatever pty gets its number
    // next, on a machine where other tests make them all the time.
    std::filesystem::remove(strLink);
    if (pDevice) {
      pDevice->CloseMaster();
    } else {
      m_pty.CloseMaster();
    }
    // The loss must be reported before a new device appears, so that each round is a separate loss
    // and return.
    ASSERT_TRUE(WaitFor([&] { return countLost() == nReturn; })) << logger.Stderr();
    pDevice = std::make_unique<CPtyPair>();
    std::string strWhy;
    ASSERT_TRUE(pDevice->Open(strWhy)) << strWhy;
    // The link is made only after the new pair is open, so the logger never finds the name before
    // there is a device behind it.
    std::filesystem::create_symlink(pDevice->SlavePath(), strLink);
    // The logger finds the device at one of its next passes and discards what the port held
    // then, so the frame comes once it says so. Any other program that reopens a vanished pty
    // by its number (a logger whose test was killed) can take it first: the holders say so.
    ASSERT_TRUE(WaitFor([&] { return countReopened() == nReturn; }))
        << logger.Stderr() << HoldersOf(pDevice->SlavePath());
    ASSERT_TRUE(pDevice->Write("ABCDEFGHI"));
    // Stdout also adds up over the run: one line from before the first loss plus one for each
    // return, so 2 and then 3.
    ASSERT_TRUE(logger.WaitForStdoutLines(1 + nReturn))
        << logger.Stderr() << HoldersOf(pDevice->SlavePath());
  }
  StopLogger(logger);
}

}  // namespace
