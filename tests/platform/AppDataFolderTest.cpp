/*
 * Checks how the per-user data folder is picked from XDG_DATA_HOME and HOME, and how a folder is
 * made with its parents. The environment belongs to the whole process, so CEnvironmentOverride
 * changes it for one case and puts it back before the next.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/AppDataFolder.h"
#include "tests/support/CTempDir.h"

namespace {

// Sets or clears an environment variable and restores its old value when it goes.
class CEnvironmentOverride {
 public:
  // pszValue nullptr unsets the variable, while "" sets it to empty; the cases below tell the two
  // apart. The old value is copied before the change, since setenv or unsetenv may invalidate the
  // pointer from getenv.
  CEnvironmentOverride(const char* pszName, const char* pszValue) : m_strName(pszName) {
    if (const char* pszOld = std::getenv(pszName))
      m_strOld = pszOld;
    if (pszValue) {
      ::setenv(pszName, pszValue, 1);
    } else {
      ::unsetenv(pszName);
    }
  }
  ~CEnvironmentOverride() {
    // No old value means the variable was unset, so it is unset again, not left empty.
    if (m_strOld) {
      ::setenv(m_strName.c_str(), m_strOld->c_str(), 1);
    } else {
      ::unsetenv(m_strName.c_str());
    }
  }
  // A copy would restore the variable a second time, at another moment.
  CEnvironmentOverride(const CEnvironmentOverride&) = delete;
  CEnvironmentOverride& operator=(const CEnvironmentOverride&) = delete;

 private:
  std::string m_strName;
  std::optional<std::string> m_strOld;
};

TEST(AppDataFolderTest, FindsTheLocalAppDataFolder) {
  // An XDG_DATA_HOME that is empty or relative counts as unset, and HOME with .local/share takes
  // its place. A closing separator is dropped, yet a HOME of "/" still gives "/.local/share".
  const struct {
    const char* pszName;
    const char* pszXdg;       // nullptr: unset
    const char* pszHome;      // nullptr: unset
    const char* pszExpected;  // nullptr: no folder
  } cases[] = {
      {"XDG_DATA_HOME set", "/xdg/data", "/home/u", "/xdg/data"},
      {"XDG_DATA_HOME with closing separator", "/xdg/data/", "/home/u", "/xdg/data"},
      {"XDG_DATA_HOME unset", nullptr, "/home/u", "/home/u/.local/share"},
      {"XDG_DATA_HOME empty", "", "/home/u/", "/home/u/.local/share"},
      {"XDG_DATA_HOME relative", "rel/data", "/home/u", "/home/u/.local/share"},
      {"HOME is the root", nullptr, "/", "/.local/share"},
      {"both unset", nullptr, nullptr, nullptr},
      {"HOME empty", nullptr, "", nullptr},
  };
  for (const auto& c : cases) {
    const CEnvironmentOverride xdg("XDG_DATA_HOME", c.pszXdg);
    const CEnvironmentOverride home("HOME", c.pszHome);
    std::string strFolder = "untouched";
    const bool bFound = GetLocalAppDataFolder(strFolder);
    EXPECT_EQ(bFound, c.pszExpected != nullptr) << c.pszName;
    if (c.pszExpected) {
      EXPECT_EQ(strFolder, c.pszExpected) << c.pszName;
    }
  }
}

TEST(AppDataFolderTest, CreatesFolderWithParents) {
  CTempDir dir;
  const std::string strFolder = dir.File("a/b/c/");
  EXPECT_TRUE(CreateFolderWithParents(strFolder));
  EXPECT_TRUE(std::filesystem::is_directory(strFolder));
  EXPECT_TRUE(CreateFolderWithParents(strFolder)) << "an existing folder is fine";

  const std::string strFile = dir.File("file");
  { std::ofstream(strFile) << "x"; }
  // A regular file cannot serve as a parent, nor, in the next check, as the folder itself.
  EXPECT_FALSE(CreateFolderWithParents(strFile + "/sub"));
  EXPECT_FALSE(CreateFolderWithParents(strFile));
}

}  // namespace
