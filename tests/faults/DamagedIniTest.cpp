// INI files that the logger did not write itself. A damaged one: the logger starts with its
// defaults, or says why it cannot, and never crashes. One that a Windows program wrote (with
// a byte-order mark, bare CRs or in UTF-16): read as Windows reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/IniFile.h"
#include "tests/faults/CLoggerHarness.h"
#include "tests/support/WaitFor.h"

namespace {

// Long enough to take most of what is read of a file, short enough to be read.
constexpr std::size_t kLong = kMaxIniFileBytes - 64;

std::string Garbage(std::size_t nBytes) {
  std::mt19937 random(20240709);
  std::string strBytes(nBytes, '\0');
  for (char& c : strBytes)
    c = static_cast<char>(random() & 0xFF);
  return strBytes;
}

struct CDamagedIni {
  const char* pszName;
  std::string strContent;
  // Empty: the logger starts and logs into its data folder (the default output folder);
  // otherwise it refuses to start with this text on stderr.
  std::string strRefusal;
};

TEST(DamagedIniTest, StartsWithDefaultsOrSaysWhy) {
  const CDamagedIni cases[] = {
      {"binary garbage", Garbage(64 * 1024), ""},
      {"binary garbage inside the section", "[TALLYSCRIBE]\r\n" + Garbage(64 * 1024), ""},
      {"a long line without a line end", std::string(kLong, 'x'), ""},
      {"a long section name", "[" + std::string(kLong, 'S') + "]\r\nCOMPATIOLDVER=1\r\n", ""},
      {"a long key", "[TALLYSCRIBE]\r\n" + std::string(kLong, 'K') + "=1\r\n", ""},
      {"a long port name", "[TALLYSCRIBE]\r\nCOMPORT=" + std::string(kLong, 'p') + "\r\n", ""},
      // Refused, never cut to another folder: the data folder takes the lines.
      {"a long folder", "[TALLYSCRIBE]\r\nFILEPATH=/" + std::string(kLong, 'f') + "\r\n", ""},
      {"a file larger than is read",
       "[TALLYSCRIBE]\r\nFILEPATH=\r\n" + std::string(kLong, ';') + std::string(64, '\n'), ""},
  };
  for (const CDamagedIni& ini : cases) {
    SCOPED_TRACE(ini.pszName);
    CLoggerHarness harness;
    std::filesystem::create_directories(harness.Home() + "/data/TallyScribe");
    std::ofstream(harness.IniPath(), std::ios::binary) << ini.strContent;

    CChildProcess& logger = harness.Logger();
    std::string strWhy;
    // --port is given so that a frame can show that logging works; the rest comes from the INI.
    if (!ini.strRefusal.empty()) {
      ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, {"--headless", "--port", harness.DevicePath()},
                               harness.Env()));
      EXPECT_EQ(logger.WaitExit(), 1) << logger.Stderr();
      EXPECT_NE(logger.Stderr().find(ini.strRefusal), std::string::npos) << logger.Stderr();
      continue;
    }
    ASSERT_TRUE(harness.Start({}, strWhy)) << strWhy;
    ASSERT_TRUE(harness.Send(0, 1));
    ASSERT_TRUE(logger.WaitForStdoutLines(1)) << logger.Stderr();
    EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();
    const CStoredRecords stored = ReadStoredRecords(harness.Home() + "/data/TallyScribe");
    EXPECT_EQ(stored.strProblem, "");
    EXPECT_EQ(stored.lines, harness.StdoutLines());
  }
}

// A text as a UTF-16LE file writes it: its byte-order mark, then each character's code unit.
std::string Utf16Le(std::u16string_view strText) {
  std::string strBytes = "\xFF\xFE";
  for (const char16_t c : strText) {
    strBytes.push_back(static_cast<char>(c & 0xFF));
    strBytes.push_back(static_cast<char>(c >> 8));
  }
  return strBytes;
}

std::u16string Widen(const std::string& strText) {
  return std::u16string(strText.begin(), strText.end());
}

TEST(DamagedIniTest, FilesThatWindowsProgramsWriteAreReadAsWindowsReadsThem) {
  const struct {
    const char* pszName;
    std::string (*pMake)(const std::string& strSettings);  // the settings' lines, LF-ended
  } cases[] = {
      {"UTF-8 mark, CR LF",
       [](const std::string& strSettings) {
         std::string strText = "\xEF\xBB\xBF";
         for (const char c : strSettings)
           strText += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return strText;
       }},
      {"bare CR",
       [](const std::string& strSettings) {
         std::string strText = strSettings;
         std::replace(strText.begin(), strText.end(), '\n', '\r');
         return strText;
       }},
      {"UTF-16LE", [](const std::string& strSettings) { return Utf16Le(Widen(strSettings)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CLoggerHarness harness;
    const std::string strOut = harness.Home() + "/out";
    std::filesystem::create_directories(strOut);
    std::filesystem::create_directories(harness.Home() + "/data/TallyScribe");
    std::ofstream(harness.IniPath(), std::ios::binary)
        << c.pMake("[TALLYSCRIBE]\nCOMPORT=" + harness.DevicePath() + "\nFILEPATH=" + strOut +
                   "\nCOMPATIOLDVER=1\n");
    CChildProcess& logger = harness.Logger();
    ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE, {"--headless"}, harness.Env()));
    ASSERT_TRUE(logger.WaitForStderr("tallyscribe: logging to " + strOut + " from port " +
                                     harness.DevicePath()))
        << logger.Stderr();
    ASSERT_TRUE(harness.Send(0, 3));
    ASSERT_TRUE(logger.WaitForStdoutLines(3)) << logger.Stderr();
    EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();
    const CStoredRecords stored = ReadStoredRecords(strOut);
    EXPECT_EQ(stored.lines, harness.StdoutLines());
    for (const auto& entry : std::filesystem::directory_iterator(strOut))
      EXPECT_EQ(entry.path().filename().string().rfind("CC", 0), 0u) << entry.path();
  }
}

// What cannot be read of a file is told after the first status line, and the defaults hold: a
// folder that 8-bit text cannot hold is never cut into another one, and a huge file (1 GiB,
// sparse) is not read at all, so the start does not wait for it.
TEST(DamagedIniTest, ValuesBeyondEightBitsAndHugeFilesAreRefusedAndTold) {
  const struct {
    const char* pszName;
    std::string strBytes;
    off_t nSize;  // the size the file is made, 0 for its bytes alone
    std::string strNote;
  } cases[] = {
      {"a folder beyond 8 bits", Utf16Le(u"[TALLYSCRIBE]\r\nFILEPATH=/tmp/\u65E5\u672C\r\n"), 0,
       "FILEPATH in <ini> is not used: it holds a character that 8-bit text cannot hold; the "
       "default is used"},
      {"1 GiB", "[TALLYSCRIBE]\r\nFILEPATH=/tmp/\r\n", off_t{1} << 30,
       "cannot read the settings from <ini>: it is larger than 1 MiB; the defaults are used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CLoggerHarness harness;
    std::filesystem::create_directories(harness.Home() + "/data/TallyScribe");
    std::ofstream(harness.IniPath(), std::ios::binary) << c.strBytes;
    if (c.nSize != 0) {
      ASSERT_EQ(::truncate(harness.IniPath().c_str(), c.nSize), 0);
    }
    std::string strNote = c.strNote;
    strNote.replace(strNote.find("<ini>"), 5, harness.IniPath());

    std::string strWhy;
    ASSERT_TRUE(harness.Start({}, strWhy)) << strWhy;
    CChildProcess& logger = harness.Logger();
    ASSERT_TRUE(logger.WaitForStderr("tallyscribe: " + strNote + "\n")) << logger.Stderr();
    EXPECT_EQ(logger.Stderr().rfind(
                  "tallyscribe: logging to " + harness.Home() + "/data/TallyScribe/ from port", 0),
              0u)
        << logger.Stderr();
    EXPECT_EQ(harness.Stop(), 0) << logger.Stderr();
  }
}

}  // namespace
