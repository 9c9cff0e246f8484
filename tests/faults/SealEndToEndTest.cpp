// The seals through the real program: two loggers on one folder, and a verifier that is given
// the wrong key, no key or a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/faults/CLoggerHarness.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

std::string OnlyDayFile(const std::string& strFolder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() == ".CSV")
      files.push_back(entry.path().string());
  }
  return files.size() == 1 ? files[0] : std::string();
}

// Two loggers, each with its own key, on one folder: the first seals the day file, the second
// stores its lines beside them and logs on after the first stops. Nothing was altered: the
// first one's key finds its records intact and the other lines not sealed, the second one's
// cannot check a seal it did not make.
TEST(SealEndToEndTest, TwoLoggersOnOneFolderNeverVerifyAsAltered) {
  CTempDir out;
  CLoggerHarness loggers[2];
  std::string strWhy;
  ASSERT_TRUE(loggers[0].Start({"--folder", out.Path()}, strWhy)) << strWhy;
  ASSERT_TRUE(loggers[1].Start({"--folder", out.Path()}, strWhy)) << strWhy;
  EXPECT_TRUE(loggers[1].Logger().WaitForStderr("another logger seals"))
      << loggers[1].Logger().Stderr();
  ASSERT_TRUE(loggers[0].Send(0, 20));
  ASSERT_TRUE(loggers[1].Send(100, 20));
  ASSERT_TRUE(loggers[0].Settle());
  ASSERT_TRUE(loggers[1].Settle());
  EXPECT_EQ(loggers[0].Stop(), 0) << loggers[0].Logger().Stderr();
  ASSERT_TRUE(loggers[1].Send(200, 32));
  ASSERT_TRUE(loggers[1].Settle());
  EXPECT_EQ(loggers[1].Stop(), 0) << loggers[1].Logger().Stderr();

  const std::string strDayFile = OnlyDayFile(out.Path());
  ASSERT_NE(strDayFile, "");
  const CVerifyRun sealer = RunVerify(loggers[0].Env(), {strDayFile});
  EXPECT_EQ(sealer.nExit, 1) << sealer.strOut << sealer.strErr;
  EXPECT_NE(sealer.strOut.find(": WARNING: "), std::string::npos) << sealer.strOut;
  EXPECT_NE(sealer.strOut.find("not sealed (stored after the sealing logger stopped"),
            std::string::npos)
      << sealer.strOut;
  const CVerifyRun other = RunVerify(loggers[1].Env(), {strDayFile});
  EXPECT_EQ(other.nExit, 4) << other.strOut << other.strErr;
  EXPECT_NE(other.strOut.find("cannot check with this key (sealed by key "), std::string::npos)
      << other.strOut;
}

// A verifier makes no key where there is none, and a folder is no day file.
TEST(SealEndToEndTest, VerifierWithoutAKeyOrWithAFolderCannotCheck) {
  CTempDir home;
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.Path() + "/data"},
                                                  {"HOME", home.Path()}};
  CTempDir out;
  const std::string strDayFile = out.File("20261216.CSV");
  WriteFileText(strDayFile, "2026/12/16,10:00:00,1,23,45,6,78\r\n");
  const CVerifyRun noKey = RunVerify(env, {strDayFile});
  EXPECT_EQ(noKey.nExit, 4) << noKey.strOut << noKey.strErr;
  EXPECT_NE(noKey.strErr.find("cannot check: no public key (give --public-key)"), std::string::npos)
      << noKey.strErr;
  EXPECT_FALSE(std::filesystem::exists(home.Path() + "/data/TallyScribe/seal.key"));

  CChildProcess keyMaker;
  CTempDir keyHome;
  ASSERT_TRUE(keyMaker.Start(TALLYSCRIBE_EXE, {"--public-key"},
                             {{"XDG_DATA_HOME", keyHome.Path()}, {"HOME", keyHome.Path()}}));
  ASSERT_EQ(keyMaker.WaitExit(), 0) << keyMaker.Stderr();
  WriteFileText(out.File("seal.pub"), keyMaker.Stdout());
  const CVerifyRun folder = RunVerify(env, {out.Path(), "--public-key", out.File("seal.pub")});
  EXPECT_EQ(folder.nExit, 4) << folder.strOut << folder.strErr;
  EXPECT_NE(folder.strOut.find("CANNOT CHECK: it is a folder"), std::string::npos) << folder.strOut;
}

}  // namespace
