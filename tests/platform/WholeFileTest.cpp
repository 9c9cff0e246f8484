#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/WholeFile.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

// Both ways of replacing keep a reader's view whole and leave nothing behind, whether they
// work or fail.
class WholeFileTest : public ::testing::TestWithParam<EReplace> {};

TEST_P(WholeFileTest, ReplacesWholeAndLeavesNoTemporaryFile) {
  const CTempDir dir;
  const std::string strPath = dir.File("x.prom");
  WriteFileText(strPath, "old contents, longer than the new ones\n");
  std::string strWhy;
  ASSERT_TRUE(ReplaceWholeFile(strPath, "new\n", GetParam(), strWhy)) << strWhy;
  EXPECT_EQ(ReadFileText(strPath), "new\n");
  EXPECT_FALSE(std::filesystem::exists(strPath + ".tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(strPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // for other programs to read
}

TEST_P(WholeFileTest, FailuresNameTheFileAndKeepTheOldOne) {
  const CTempDir dir;
  std::string strWhy;
  const std::string strMissing = dir.File("gone/x.prom");
  EXPECT_FALSE(ReplaceWholeFile(strMissing, "new\n", GetParam(), strWhy));
  EXPECT_EQ(strWhy, "cannot write " + strMissing + ".tmp: No such file or directory");

  // A folder in the file's place: the new contents are written, the rename refused.
  const std::string strFolder = dir.File("taken");
  std::filesystem::create_directories(strFolder + "/inside");
  EXPECT_FALSE(ReplaceWholeFile(strFolder, "new\n", GetParam(), strWhy));
  EXPECT_EQ(strWhy.rfind("cannot replace " + strFolder + ": ", 0), 0u) << strWhy;
  EXPECT_TRUE(std::filesystem::is_directory(strFolder + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(strFolder + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeFileTest,
                         ::testing::Values(EReplace::kInPlace, EReplace::kDurable));

}  // namespace
