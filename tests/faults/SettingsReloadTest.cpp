// SIGHUP while the INI file cannot be read: the logger keeps the port, the folder and the
// file naming in force, says so, and never waits on what is in the file's place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/faults/CLoggerHarness.h"

namespace {

// What stands in the INI file's place at the hang-up. pMake is a plain function pointer, so its
// lambdas can capture nothing and get the path as their argument; pszWhy is the reason expected,
// word for word, in the logger's message.
struct CUnreadable {
  const char* pszName;
  void (*pMake)(const std::string& strPath);
  const char* pszWhy;
};

// The day files' names in strFolder.
std::vector<std::string> DayFileNames(const std::string& strFolder) {
  std::vector<std::string> names;
  // The iterator throws when strFolder does not exist, so the tests create each folder they list.
  // The order of the names is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() == ".CSV")
      names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SettingsReloadTest, UnreadableIniAtAHangUpKeepsTheSettingsInForce) {
  const CUnreadable kinds[] = {
      {"a folder", [](const std::string& strPath) { std::filesystem::create_directory(strPath); },
       "it is a folder"},
      // Nobody writes to it: opening it for reading must not wait for a writer.
      {"a FIFO", [](const std::string& strPath) { ASSERT_EQ(::mkfifo(strPath.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
      {"missing", [](const std::string&) {}, "No such file or directory"},
  };
  for (const CUnreadable& kind : kinds) {
    // The port from the INI file, or from the command line; folder and naming from the file.
    for (const bool bPortOnCommandLine : {false, true}) {
      SCOPED_TRACE(std::string(kind.pszName) +
                   (bPortOnCommandLine ? ", --port given" : ", port from the INI"));
      CLoggerHarness harness;
      const std::string strOut = harness.Home() + "/out";
      std::filesystem::create_directories(strOut);
      // Also listed at the end of the round, which needs it to exist even if nothing was ever
      // stored there.
      std::filesystem::create_directories(harness.Home() + "/data/TallyScribe");
      // The stream is a temporary: it is closed, and the text written out, before the logger
      // starts. COMPATIOLDVER=1 goes with the CC names checked below.
      std::ofstream(harness.IniPath(), std::ios::binary)
          << "[TALLYSCRIBE]\r\n"
          << (bPortOnCommandLine ? "" : "COMPORT=" + harness.DevicePath() + "\r\n")
          << "FILEPATH=" << strOut << "\r\nCOMPATIOLDVER=1\r\n";

      CChildProcess& logger = harness.Logger();
      std::vector<std::string> args = {"--headless"};
      if (bPortOnCommandLine)
        args.insert(args.end(), {"--port", harness.DevicePath()});
      ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, args, harness.Env()));
      // The folder in this line shows that the INI file was read, so there are settings in force
      // to keep.
      ASSERT_TRUE(logger.WaitForStderr("tallyscribe: logging to " + strOut + " from port"))
          << logger.Stderr();
      ASSERT_TRUE(harness.Send(0, 10));
      ASSERT_TRUE(harness.Settle());

      // The path must be free first: mkfifo fails on an existing name. For the missing case this
      // removal is the whole fault.
      std::filesystem::remove(harness.IniPath());
      kind.pMake(harness.IniPath());
      logger.Signal(SIGHUP);
      ASSERT_TRUE(logger.WaitForStderr("tallyscribe: cannot read the settings again from " +
                                       harness.IniPath() + ": " + kind.pszWhy +
                                       "; the settings in force stay\n"))
          << logger.Stderr();
      // Sent only once the refusal is told, so frames 10 to 19 arrive under whatever settings the
      // hang-up left, while 0 to 9 came before it.
      ASSERT_TRUE(harness.Send(10, 10));
      ASSERT_TRUE(harness.Settle());
      EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();

      // Searched after the stop, when the logger can add nothing more. Either text would mean that
      // the hang-up changed the settings.
      EXPECT_EQ(logger.Stderr().find("no port"), std::string::npos) << logger.Stderr();
      EXPECT_EQ(logger.Stderr().find("settings read again"), std::string::npos) << logger.Stderr();
      const CStoredRecords stored = ReadStoredRecords(strOut);
      EXPECT_EQ(stored.strProblem, "");
      std::vector<std::uint64_t> expected;
      AppendRange(expected, 0, 20);
      EXPECT_EQ(DataFrameNumbers(stored.lines), expected);
      EXPECT_EQ(DataFrameNumbers(harness.StdoutLines()), expected);
      // Without this check an empty folder would pass the loop below, which would then compare
      // nothing.
      EXPECT_FALSE(DayFileNames(strOut).empty());
      // rfind from position 0 can match only at the start: a name that begins with CC gives 0, one
      // with CC further on gives npos.
      for (const std::string& strName : DayFileNames(strOut))
        EXPECT_EQ(strName.rfind("CC", 0), 0u) << strName;
      // This is the folder used by default; a day file here would mean that the logger fell back
      // to the defaults.
      EXPECT_TRUE(DayFileNames(harness.Home() + "/data/TallyScribe").empty());
    }
  }
}

// An empty FILEPATH read again names no folder; the document takes none of the new values.
TEST(SettingsReloadTest, EmptyFolderAtAHangUpIsRefusedAndTheSettingsInForceStay) {
  CLoggerHarness harness;
  const std::string strOut = harness.Home() + "/out";
  std::filesystem::create_directories(strOut);
  std::filesystem::create_directories(harness.Home() + "/data/TallyScribe");
  std::ofstream(harness.IniPath(), std::ios::binary)
      << "[TALLYSCRIBE]\nCOMPORT=" << harness.DevicePath() << "\nFILEPATH=" << strOut
      << "\nCOMPATIOLDVER=1\n";
  CChildProcess& logger = harness.Logger();
  ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, {"--headless"}, harness.Env()));
  ASSERT_TRUE(logger.WaitForStderr("tallyscribe: logging to " + strOut + " from port"))
      << logger.Stderr();
  ASSERT_TRUE(harness.Send(0, 5));
  ASSERT_TRUE(harness.Settle());

  // This file can be read, and all three values differ from those in force. Only the empty
  // FILEPATH is refused, yet the port and the naming must not change either.
  std::ofstream(harness.IniPath(), std::ios::binary | std::ios::trunc)
      << "[TALLYSCRIBE]\nCOMPORT=\nFILEPATH=\nCOMPATIOLDVER=0\n";
  logger.Signal(SIGHUP);
  ASSERT_TRUE(
      logger.WaitForStderr("FILEPATH in " + harness.IniPath() + "; the settings in force stay\n"))
      << logger.Stderr();
  // Frames 5 to 9 need the old port, as the new COMPORT is empty.
  ASSERT_TRUE(harness.Send(5, 5));
  ASSERT_TRUE(harness.Settle());
  EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();

  EXPECT_EQ(logger.Stderr().find("no port"), std::string::npos) << logger.Stderr();
  std::vector<std::uint64_t> expected;
  AppendRange(expected, 0, 10);
  // All ten frames in strOut show that the folder was kept across the hang-up; the names below
  // show the same for the naming.
  EXPECT_EQ(DataFrameNumbers(ReadStoredRecords(strOut).lines), expected);
  for (const std::string& strName : DayFileNames(strOut))
    EXPECT_EQ(strName.rfind("CC", 0), 0u) << strName;
}

// At the start the defaults hold, as without a file, and a line after the first one says why.
TEST(SettingsReloadTest, UnreadableIniAtTheStartIsToldAfterTheFirstLine) {
  CLoggerHarness harness;
  // Makes the INI path itself a folder, with its parents, before the logger first looks for it.
  std::filesystem::create_directories(harness.IniPath());
  CChildProcess& logger = harness.Logger();
  std::string strWhy;
  ASSERT_TRUE(harness.Start({}, strWhy)) << strWhy;
  ASSERT_TRUE(logger.WaitForStderr("tallyscribe: cannot read the settings from " +
                                   harness.IniPath() + ": it is a folder; the defaults are used\n"))
      << logger.Stderr();
  // Anchored at position 0, so the status line has to be the very first output; the complaint
  // already awaited above can then only come after it.
  EXPECT_EQ(logger.Stderr().rfind(
                "tallyscribe: logging to " + harness.Home() + "/data/TallyScribe/ from port", 0),
            0u)
      << logger.Stderr();
  EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();
}

}  // namespace
