// A damaged INI file: the logger starts with its defaults, or says why it cannot, and never
// crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/faults/CLoggerHarness.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr std::size_t kMegabyte = 1024 * 1024;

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
      {"a 1 MB line without a line end", std::string(kMegabyte, 'x'), ""},
      {"a 1 MB section name", "[" + std::string(kMegabyte, 'S') + "]\r\nCOMPATIOLDVER=1\r\n", ""},
      {"a 1 MB key", "[TALLYSCRIBE]\r\n" + std::string(kMegabyte, 'K') + "=1\r\n", ""},
      {"a 1 MB port name", "[TALLYSCRIBE]\r\nCOMPORT=" + std::string(kMegabyte, 'p') + "\r\n", ""},
      {"a 1 MB folder", "[TALLYSCRIBE]\r\nFILEPATH=/" + std::string(kMegabyte, 'f') + "\r\n",
       "tallyscribe: cannot start logging"},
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

}  // namespace
