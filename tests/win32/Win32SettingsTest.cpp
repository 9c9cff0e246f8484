/*
 * Runs the settings record against real INI files in a temporary folder, through the system's
 * private-profile functions, and checks the data-folder helpers it depends on. The tests put text
 * on disk or save a record, then load through a new record, so what they compare comes from the
 * file and not from memory. A record is taken through InitPaths, then Load, before values are set,
 * saved or reloaded. Load succeeds even where the file is missing or unreadable and gives
 * defaults, while Reload reports failure and leaves the values alone.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppDataFolder.h"
#include "platform/IniFile.h"
#include "settings/CAppSettings.h"
#include "tests/support/CTempDir.h"

namespace {

// Binary mode keeps CR LF as stored, so a comparison covers the exact line ends. A file that
// cannot be opened reads as empty text.
std::string ReadText(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// on disk before a record loads it.
void WriteText(const std::string& strPath, const std::string& strText) {
  std::ofstream(strPath, std::ios::binary) << strText;
}

// The settings record over the system's private-profile functions.
class Win32SettingsTest : public ::testing::Test {
 protected:
  std::unique_ptr<CIniFile> m_pIni = CreateIniFile();
  // Declaration order matters from here: the data folder is built from m_dir, and the INI path
  // from the data folder.
  CTempDir m_dir;
  std::string m_strDataDir = m_dir.Path() + "\\";
  std::string m_strIniPath = m_strDataDir + "TallyScribe.ini";

  struct CValues {
    std::string strPort;
    std::string strFolder;
    // Starts at -1, which no test expects, so a getter that left it untouched would show.
    int bCompatOldVer = -1;
  };
  // Uses a new record on each call. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  CValues Load() {
    CAppSettings settings(*m_pIni);
    CValues values;
    EXPECT_TRUE(settings.InitPaths(m_strDataDir));
    EXPECT_TRUE(settings.Load());
    EXPECT_TRUE(settings.GetPort(values.strPort));
    EXPECT_TRUE(settings.GetFolder(values.strFolder));
    EXPECT_TRUE(settings.GetCompatOldVer(values.bCompatOldVer));
    return values;
  }
};

TEST_F(Win32SettingsTest, FirstRunDefaultsThenSavedValuesLoad) {
  CAppSettings settings(*m_pIni);
  ASSERT_TRUE(settings.InitPaths(m_strDataDir));
  ASSERT_TRUE(settings.Load());
  EXPECT_TRUE(settings.Save());
  EXPECT_EQ(::GetFileAttributesA(m_strIniPath.c_str()), INVALID_FILE_ATTRIBUTES)
      << "a clean record writes nothing";
  const CValues defaults = Load();
  EXPECT_EQ(defaults.strPort, "");
  EXPECT_EQ(defaults.strFolder, m_strDataDir);
  EXPECT_EQ(defaults.bCompatOldVer, 0);

  ASSERT_TRUE(settings.SetPort("COM12"));
  // Seven characters: the refused call leaves COM12 in the record, as the load after the save
  // shows.
  EXPECT_FALSE(settings.SetPort("COM1234")) << "above the 6-character limit";
  ASSERT_TRUE(settings.SetFolder("C:\\Tally Scribe\\Logs\\"));
  ASSERT_TRUE(settings.SetCompatOldVer(3));
  ASSERT_TRUE(settings.Save());
  const CValues saved = Load();
  EXPECT_EQ(saved.strPort, "COM12");
  EXPECT_EQ(saved.strFolder, "C:\\Tally Scribe\\Logs\\");
  EXPECT_EQ(saved.bCompatOldVer, 1) << "saved as its lowest bit";
}

TEST_F(Win32SettingsTest, StoredTextsLoadAsThePrivateProfileGivesThem) {
  // A key that is absent or refused gives the default, which for the folder is the data folder;
  // FILEPATH present but empty stays empty.
  const struct {
    const char* pszCase;
    std::string strText;
    std::string strPort;
    std::string strFolder;
    int bCompatOldVer;
  } cases[] = {
      // A value over its limit is refused, never cut into another port or folder.
      {"port over 6 characters refused", "[TALLYSCRIBE]\r\nCOMPORT=COM1234567\r\n", "",
       m_strDataDir, 0},
      {"empty folder kept empty", "[TALLYSCRIBE]\r\nFILEPATH=\r\n", "", "", 0},
      {"folder over 260 refused", "[TALLYSCRIBE]\r\nFILEPATH=" + std::string(300, 'f') + "\r\n", "",
       m_strDataDir, 0},
      {"port of 6 characters taken", "[TALLYSCRIBE]\r\nCOMPORT=COM123\r\n", "COM123", m_strDataDir,
       0},
      {"letter case, LF endings", "[tallyscribe]\ncomport=COM3\ncompatioldver=1\n", "COM3",
       m_strDataDir, 1},
  };
  for (const auto& c : cases) {
    WriteText(m_strIniPath, c.strText);
    const CValues values = Load();
    EXPECT_EQ(values.strPort, c.strPort) << c.pszCase;
    EXPECT_EQ(values.strFolder, c.strFolder) << c.pszCase;
    EXPECT_EQ(values.bCompatOldVer, c.bCompatOldVer) << c.pszCase;
  }
}

TEST_F(Win32SettingsTest, SaveKeepsOtherLinesAndEmptyValuesUnwritten) {
  WriteText(m_strIniPath, "[Other]\r\nA=1\r\n[TALLYSCRIBE]\r\nCOMPORT=COM4\r\n");
  CAppSettings settings(*m_pIni);
  ASSERT_TRUE(settings.InitPaths(m_strDataDir));
  ASSERT_TRUE(settings.Load());
  // An emptied port does not erase its stored line: COMPORT=COM4 stays, and no FILEPATH line is
  // added. COMPATIOLDVER is written as 0 although it was never set here.
  ASSERT_TRUE(settings.SetPort(""));
  ASSERT_TRUE(settings.SetFolder(""));
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(ReadText(m_strIniPath),
            "[Other]\r\nA=1\r\n[TALLYSCRIBE]\r\nCOMPORT=COM4\r\nCOMPATIOLDVER=0\r\n");
}

TEST_F(Win32SettingsTest, SaveIntoAMissingFolderFailsAndCreatesNothing) {
  const std::string strMissing = m_dir.File("missing") + "\\";
  CAppSettings settings(*m_pIni);
  ASSERT_TRUE(settings.InitPaths(strMissing));
  ASSERT_TRUE(settings.Load());
  // Without a change Save would have nothing to write and would succeed, as on a first run.
  ASSERT_TRUE(settings.SetPort("COM3"));
  EXPECT_FALSE(settings.Save());
  EXPECT_EQ(::GetFileAttributesA(strMissing.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The system's profile functions give the defaults alike for a missing file and one they
// cannot read: the record still tells the two apart, keeps the values in force at a reload,
// and reads no more of a file than the other systems do.
TEST_F(Win32SettingsTest, UnreadableIniIsToldAndAReloadKeepsTheValuesInForce) {
  const struct {
    const char* pszName;
    void (*pMake)(const std::string& strPath);
    const char* pszWhy;
  } cases[] = {
      {"a folder",
       [](const std::string& strPath) { (void)::CreateDirectoryA(strPath.c_str(), nullptr); },
       "it is a folder"},
      {"over 1 MiB",
       [](const std::string& strPath) {
         // The valid COMPORT line comes first, so a reader that took only the start of the file
         // would return COM9; the load below expects an empty port.
         WriteText(strPath, "[TALLYSCRIBE]\r\nCOMPORT=COM9\r\n" +
                                std::string(kMaxIniFileBytes, ';') + "\r\n");
       },
       "it is larger than 1 MiB"},
  };
  // Both removals at the end run for either case, as one deletes a folder and the other a file;
  // the path must be free for the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CAppSettings settings(*m_pIni);
    ASSERT_TRUE(settings.InitPaths(m_strDataDir));
    WriteText(m_strIniPath, "[TALLYSCRIBE]\r\nCOMPORT=COM4\r\nCOMPATIOLDVER=1\r\n");
    ASSERT_TRUE(settings.Load());
    (void)::DeleteFileA(m_strIniPath.c_str());
    // The old file has to be gone first, since a folder cannot be created under a name in use.
    c.pMake(m_strIniPath);
    EXPECT_FALSE(settings.Reload());
    EXPECT_EQ(settings.GetLoadNotes(),
              std::vector<std::string>{"cannot read the settings again from " + m_strIniPath +
                                       ": " + c.pszWhy + "; the settings in force stay"});
    std::string strPort;
    int bCompatOldVer = 0;
    EXPECT_TRUE(settings.GetPort(strPort) && settings.GetCompatOldVer(bCompatOldVer));
    EXPECT_EQ(strPort, "COM4");
    EXPECT_EQ(bCompatOldVer, 1);

    // A new record has no earlier values to keep, so the same unreadable path gives it the
    // defaults.
    const CValues values = Load();
    EXPECT_EQ(values.strPort, "");
    EXPECT_EQ(values.bCompatOldVer, 0);
    (void)::RemoveDirectoryA(m_strIniPath.c_str());
    (void)::DeleteFileA(m_strIniPath.c_str());
  }
}

TEST(Win32DataDirTest, LocalAppDataIsAFolderAndNestedFoldersAreCreated) {
  std::string strFolder;
  ASSERT_TRUE(GetLocalAppDataFolder(strFolder));
  EXPECT_NE(strFolder.back(), '\\') << strFolder;
  const DWORD nAttributes = ::GetFileAttributesA(strFolder.c_str());
  EXPECT_TRUE(nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_DIRECTORY))
      << strFolder;

  CTempDir dir;
  // Creates a, then a\b, then TallyScribe; a trailing backslash makes no difference to the result.
  EXPECT_TRUE(CreateFolderWithParents(dir.File("a\\b\\TallyScribe\\")));
  EXPECT_TRUE(CreateFolderWithParents(dir.File("a\\b\\TallyScribe"))) << "exists already";
  WriteText(dir.File("file"), "x");
  // An ordinary file stands where a parent folder is needed, so nothing can be created below it.
  EXPECT_FALSE(CreateFolderWithParents(dir.File("file\\sub")));
  EXPECT_FALSE(CreateFolderWithParents(""));
}

}  // namespace
