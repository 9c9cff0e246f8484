/*
 * Runs the settings record against a real INI file in a temporary directory and checks both what
 * it holds in memory and the bytes it leaves on disk. GoogleTest builds a new fixture for each
 * test, so every test starts with its own directory, its own list of attempted writes and a record
 * that has passed InitPaths but not Load. A typical test writes INI text, calls Load or Reload,
 * changes values through the setters, calls Save, then compares the getters, the dirty flag, the
 * load notes, the attempted keys or the file text. Some tests build further records on the same
 * INI object to repeat a start.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/SerialDevice.h"
#include "settings/CAppSettings.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

// The real INI file, with a list of the keys that writes were attempted for.
class CRecordingIniFile : public CIniFile {
 public:
  // Reads are forwarded untouched and not recorded, so the values and any refusal come from the
  // real implementation.
  std::string GetString(std::string_view strSection, std::string_view strKey,
                        std::string_view strDefault, std::size_t nCapacity,
                        const std::string& strPath, CIniRead& read) const override {
    return m_pIni->GetString(strSection, strKey, strDefault, nCapacity, strPath, read);
  }
  int GetInt(std::string_view strSection, std::string_view strKey, int nDefault,
             const std::string& strPath, CIniRead& read) const override {
    return m_pIni->GetInt(strSection, strKey, nDefault, strPath, read);
  }
  bool WriteString(std::string_view strSection, std::string_view strKey, std::string_view strValue,
                   const std::string& strPath, std::string& strWhy) override {
    // The key is recorded before the write is forwarded, so a write that fails is listed too. The
    // test with a missing folder relies on this to tell a failed attempt from one that was never
    // made.
    m_writtenKeys.emplace_back(strKey);
    return m_pIni->WriteString(strSection, strKey, strValue, strPath, strWhy);
  }

  // Holds keys as the caller spelled them, in call order and with repeats. Nothing clears it, so
  // it covers every record that shares this object during a test.
  std::vector<std::string> m_writtenKeys;

 private:
  std::unique_ptr<CIniFile> m_pIni = CreateIniFile();
};

// Members are initialised in declaration order, and the order matters here: the two paths are
// derived from m_dir, and m_settings is constructed on m_ini. Moving m_settings above m_ini would
// hand it an object that is not yet constructed.
class CAppSettingsTest : public ::testing::Test {
 protected:
  CTempDir m_dir;
  std::string m_strDataDir = m_dir.Path() + "/";
  std::string m_strIniPath = m_dir.File("TallyScribe.ini");
  CRecordingIniFile m_ini;
  CAppSettings m_settings{m_ini};

  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs on a record
  // without paths.
  void SetUp() override { ASSERT_TRUE(m_settings.InitPaths(m_strDataDir)); }

  // The three helpers use EXPECT because ASSERT returns without a value and does not compile in a
  // function that returns one.
  std::string Port() const {
    std::string strPort;
    EXPECT_TRUE(m_settings.GetPort(strPort));
    return strPort;
  }
  std::string Folder() const {
    std::string strFolder;
    EXPECT_TRUE(m_settings.GetFolder(strFolder));
    return strFolder;
  }
  int CompatOldVer() const {
    // No test expects -99, so a getter that reports success without filling its argument shows up
    // as a wrong value.
    int bCompatOldVer = -99;
    EXPECT_TRUE(m_settings.GetCompatOldVer(bCompatOldVer));
    return bCompatOldVer;
  }
};

TEST_F(CAppSettingsTest, FirstRunUsesDefaultsAndCleanSaveWritesNothing) {
  EXPECT_EQ(m_settings.GetIniPath(), m_strIniPath);
  EXPECT_TRUE(m_settings.Load());
  EXPECT_EQ(Port(), "");
  EXPECT_EQ(Folder(), m_strDataDir);
  EXPECT_EQ(CompatOldVer(), 0);
  EXPECT_FALSE(m_settings.IsDirty());
  // Save succeeds on a clean record without attempting a single write, so a first run that changes
  // nothing leaves no INI file behind.
  EXPECT_TRUE(m_settings.Save());
  EXPECT_TRUE(m_ini.m_writtenKeys.empty());
  EXPECT_FALSE(std::filesystem::exists(m_strIniPath));
}

// Each case loads one INI text into a fresh record, so a value from one case cannot leak into the
// next. The flag cases show that the number is kept as read: ' 1' gives 1, '-1' gives -1 and
// '7abc' gives 7, since only Save reduces it to a bit.
TEST_F(CAppSettingsTest, LoadsStoredValues) {
  const std::string strLongPort(kMaxPortName + 5, 'p');
  const std::string strLongFolder(300, 'f');
  const struct {
    const char* pszName;
    std::string strIni;
    std::string strPort;
    std::string strFolder;  // "<data>" for the data directory
    int bCompatOldVer;
  } cases[] = {
      {"all keys", "[TALLYSCRIBE]\nCOMPORT=ttyUSB0\nFILEPATH=/logs/\nCOMPATIOLDVER=1\n", "ttyUSB0",
       "/logs/", 1},
      {"port over the limit is refused", "[TALLYSCRIBE]\nCOMPORT=" + strLongPort + "\n", "",
       "<data>", 0},
      {"folder of 300 bytes is refused", "[TALLYSCRIBE]\nFILEPATH=" + strLongFolder + "\n", "",
       "<data>", 0},
      {"empty folder is not the data directory", "[TALLYSCRIBE]\nFILEPATH=\n", "", "", 0},
      {"missing folder is the data directory", "[TALLYSCRIBE]\nCOMPORT=a\n", "a", "<data>", 0},
      {"letter case", "[TallyScribe]\ncomport=x\nFilePath=/f\ncompatIoldVer=1\n", "x", "/f", 1},
      {"CRLF", "[TALLYSCRIBE]\r\nCOMPORT=x\r\nFILEPATH=/f\r\nCOMPATIOLDVER=1\r\n", "x", "/f", 1},
      {"other section only", "[OTHER]\nCOMPORT=x\n", "", "<data>", 0},
      {"flag 0", "[TALLYSCRIBE]\nCOMPATIOLDVER=0\n", "", "<data>", 0},
      {"flag empty", "[TALLYSCRIBE]\nCOMPATIOLDVER=\n", "", "<data>", 0},
      {"flag ' 1'", "[TALLYSCRIBE]\nCOMPATIOLDVER= 1\n", "", "<data>", 1},
      {"flag '-1'", "[TALLYSCRIBE]\nCOMPATIOLDVER=-1\n", "", "<data>", -1},
      {"flag '7abc'", "[TALLYSCRIBE]\nCOMPATIOLDVER=7abc\n", "", "<data>", 7},
  };
  for (const auto& c : cases) {
    CAppSettings settings(m_ini);
    ASSERT_TRUE(settings.InitPaths(m_strDataDir));
    WriteFileText(m_strIniPath, c.strIni);
    // The port must be replaced as well: cases without a COMPORT expect an empty port, which fails
    // if "stale" survives the load.
    ASSERT_TRUE(settings.SetPort("stale"));  // Load must clear the dirty flag
    EXPECT_TRUE(settings.Load()) << c.pszName;
    std::string strPort, strFolder;
    int bCompatOldVer = -99;
    EXPECT_TRUE(settings.GetPort(strPort) && settings.GetFolder(strFolder) &&
                settings.GetCompatOldVer(bCompatOldVer));
    EXPECT_EQ(strPort, c.strPort) << c.pszName;
    // The marker stands in for a path known only at run time. An empty expected folder is compared
    // as it is, which keeps a key that is present but empty apart from a missing one.
    EXPECT_EQ(strFolder, c.strFolder == "<data>" ? m_strDataDir : c.strFolder) << c.pszName;
    EXPECT_EQ(bCompatOldVer, c.bCompatOldVer) << c.pszName;
    EXPECT_FALSE(settings.IsDirty()) << c.pszName;
  }
}

TEST_F(CAppSettingsTest, SaveKeepsCommentsAndOtherSections) {
  // Mixes the things a careless rewrite would lose: CRLF line ends, a comment inside the section,
  // the same key in another section, a header in different letter case and a last line without a
  // line end.
  const std::string strBefore =
      "; TallyScribe settings\r\n[OTHER]\r\nCOMPORT=keep\r\n\r\n[TallyScribe]\r\n# note\r\n"
      "comport = old \r\n\r\n[LAST]\r\nX=1";
  WriteFileText(m_strIniPath, strBefore);
  ASSERT_TRUE(m_settings.Load());
  ASSERT_TRUE(m_settings.SetPort("ttyACM0"));
  EXPECT_TRUE(m_settings.Save());
  // Only the port was set, yet all three keys are saved. The old port line is replaced in place
  // with the caller's spelling and no blanks, and the two new keys follow it, ahead of the blank
  // line that closes the section.
  EXPECT_EQ(ReadFileText(m_strIniPath),
            "; TallyScribe settings\r\n[OTHER]\r\nCOMPORT=keep\r\n\r\n[TallyScribe]\r\n# note\r\n"
            "COMPORT=ttyACM0\r\nFILEPATH=" +
                m_strDataDir + "\r\nCOMPATIOLDVER=0\r\n\r\n[LAST]\r\nX=1");
  EXPECT_TRUE(m_settings.IsDirty()) << "only Load clears the dirty flag";
}

// The metrics file is the service's to set in the file: read, never written back.
TEST_F(CAppSettingsTest, MetricsFileIsReadAndKeptAsWritten) {
  const std::string strBefore =
      "[TALLYSCRIBE]\nMetrics = /var/lib/prometheus/node-exporter/t.prom \nCOMPORT=a\n";
  WriteFileText(m_strIniPath, strBefore);
  ASSERT_TRUE(m_settings.Load());
  // The blanks around the value in the file are not part of it.
  EXPECT_EQ(m_settings.GetMetricsFile(), "/var/lib/prometheus/node-exporter/t.prom");
  ASSERT_TRUE(m_settings.SetPort("b"));
  EXPECT_TRUE(m_settings.Save());
  EXPECT_NE(ReadFileText(m_strIniPath).find("Metrics = /var/lib/prometheus/node-exporter/t.prom"),
            std::string::npos);
  EXPECT_EQ(std::count(m_ini.m_writtenKeys.begin(), m_ini.m_writtenKeys.end(), "METRICS"), 0);

  // A reload that finds the key gone empties the value. This differs from a refused value, which
  // leaves the one in force.
  WriteFileText(m_strIniPath, "[TALLYSCRIBE]\nCOMPORT=a\n");
  ASSERT_TRUE(m_settings.Reload());
  EXPECT_EQ(m_settings.GetMetricsFile(), "");
}

// The broker's keys likewise; one too long is refused, never cut.
TEST_F(CAppSettingsTest, BrokerSettingsAreReadAndKeptAsWritten) {
  // With its "/etc/ts/" prefix the credentials path is 308 characters long. It must come back
  // empty with one note naming the key, while the three keys beside it load normally, one of them
  // written in lower case.
  const std::string strTooLong(300, 'x');
  WriteFileText(m_strIniPath,
                "[TALLYSCRIBE]\nMQTT=mqtts://broker.lab\nMQTT_TOPIC=lab/b7\n"
                "mqtt_ca=/etc/lab/ca.pem\nMQTT_CREDENTIALS=/etc/ts/" +
                    strTooLong + "\nCOMPORT=a\n");
  ASSERT_TRUE(m_settings.Load());
  EXPECT_EQ(m_settings.GetMqtt().strUrl, "mqtts://broker.lab");
  EXPECT_EQ(m_settings.GetMqtt().strTopic, "lab/b7");
  EXPECT_EQ(m_settings.GetMqtt().strCaFile, "/etc/lab/ca.pem");
  EXPECT_EQ(m_settings.GetMqtt().strCredentialsFile, "");
  ASSERT_EQ(m_settings.GetLoadNotes().size(), 1u);
  EXPECT_NE(m_settings.GetLoadNotes()[0].find("MQTT_CREDENTIALS"), std::string::npos);
  ASSERT_TRUE(m_settings.SetPort("b"));
  EXPECT_TRUE(m_settings.Save());
  for (const char* pszKey : {"MQTT", "MQTT_TOPIC", "MQTT_CA", "MQTT_CREDENTIALS"})
    EXPECT_EQ(std::count(m_ini.m_writtenKeys.begin(), m_ini.m_writtenKeys.end(), pszKey), 0);
  EXPECT_NE(ReadFileText(m_strIniPath).find("MQTT=mqtts://broker.lab"), std::string::npos);
}

// Save skips an empty port or folder instead of storing an empty value, so the old lines stay in
// the file and a later Load would bring them back. Only the flag is written, as a new line at the
// end of the section.
TEST_F(CAppSettingsTest, EmptyPortAndFolderAreNotWritten) {
  const std::string strBefore = "[TALLYSCRIBE]\nCOMPORT=ttyUSB0\nFILEPATH=/logs/\n";
  WriteFileText(m_strIniPath, strBefore);
  ASSERT_TRUE(m_settings.Load());
  ASSERT_TRUE(m_settings.SetPort(""));
  ASSERT_TRUE(m_settings.SetFolder(""));
  ASSERT_TRUE(m_settings.SetCompatOldVer(1));
  EXPECT_TRUE(m_settings.Save());
  EXPECT_EQ(m_ini.m_writtenKeys, std::vector<std::string>{"COMPATIOLDVER"});
  EXPECT_EQ(ReadFileText(m_strIniPath), strBefore + "COMPATIOLDVER=1\n");
}

// The stored digit is the value's lowest bit: 2 is binary 10 and gives 0, 3 is binary 11 and gives
// 1, and -1 has all bits set and gives 1. All cases save to the same file, so comparing its whole
// text also shows that the flag line is replaced, not repeated. No COMPORT line appears because
// the port is empty.
TEST_F(CAppSettingsTest, FlagIsSavedAsItsLowestBit) {
  const struct {
    int bCompatOldVer;
    const char* pszStored;
  } cases[] = {{0, "0"}, {1, "1"}, {-1, "1"}, {2, "0"}, {3, "1"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(m_settings.SetCompatOldVer(c.bCompatOldVer));
    EXPECT_EQ(CompatOldVer(), c.bCompatOldVer) << "kept unchanged in memory";
    EXPECT_TRUE(m_settings.Save());
    EXPECT_EQ(ReadFileText(m_strIniPath),
              "[TALLYSCRIBE]\nFILEPATH=" + m_strDataDir + "\nCOMPATIOLDVER=" + c.pszStored + "\n")
        << c.bCompatOldVer;
  }
}

TEST_F(CAppSettingsTest, FailedSaveAttemptsEveryWrite) {
  // InitPaths and Load both accept a directory that does not exist, so the fault first shows in
  // Save. It must carry on after the first failed write, try all three keys and then return false.
  const std::string strMissing = m_dir.File("missing") + "/";
  CAppSettings settings(m_ini);
  ASSERT_TRUE(settings.InitPaths(strMissing));
  ASSERT_TRUE(settings.Load());
  ASSERT_TRUE(settings.SetPort("ttyUSB0"));
  EXPECT_FALSE(settings.Save());
  EXPECT_EQ(m_ini.m_writtenKeys,
            (std::vector<std::string>{"COMPORT", "FILEPATH", "COMPATIOLDVER"}));
  EXPECT_FALSE(std::filesystem::exists(strMissing)) << "a write never creates the folder";
  EXPECT_TRUE(settings.IsDirty());
  std::string strPort;
  EXPECT_TRUE(settings.GetPort(strPort));
  EXPECT_EQ(strPort, "ttyUSB0") << "values in memory stay";
}

TEST_F(CAppSettingsTest, InitPathsAccepts244AndRefuses245Characters) {
  // The limit applies to the directory, but the full path explains it: 1 + 242 + 1 is 244
  // characters, and the 15 of "TallyScribe.ini" bring it to 259. One more character in the
  // directory would make 260.
  const std::string str244 = "/" + std::string(242, 'd') + "/";
  ASSERT_EQ(str244.size(), 244u);
  CAppSettings settings(m_ini);
  ASSERT_TRUE(settings.InitPaths(str244));
  EXPECT_EQ(settings.GetIniPath(), str244 + "TallyScribe.ini");
  EXPECT_EQ(settings.GetIniPath().size(), 259u);

  const std::string str245 = "/" + std::string(243, 'd') + "/";
  // A refused call must change neither the INI path nor the default folder, so the record goes on
  // working with the earlier directory.
  EXPECT_FALSE(settings.InitPaths(str245));
  EXPECT_EQ(settings.GetIniPath(), str244 + "TallyScribe.ini") << "record unchanged";
  std::string strFolder;
  ASSERT_TRUE(settings.GetFolder(strFolder));
  EXPECT_EQ(strFolder, str244);
}

// Tries one character over the limit, then exactly the limit, then one over again. The first
// refusal must not dirty a clean record, and the last must not disturb a value already set.
TEST_F(CAppSettingsTest, SettersKeepTheirLimits) {
  ASSERT_TRUE(m_settings.Load());
  const std::string strPortMax(kMaxPortName, 'p');
  const std::string strFolderMax(260, 'f');

  EXPECT_FALSE(m_settings.SetPort(strPortMax + "p"));
  EXPECT_FALSE(m_settings.SetFolder(strFolderMax + "f"));
  EXPECT_FALSE(m_settings.IsDirty()) << "a refusal leaves a clean record clean";
  EXPECT_EQ(Port(), "");
  EXPECT_EQ(Folder(), m_strDataDir);

  EXPECT_TRUE(m_settings.SetPort(strPortMax));
  EXPECT_TRUE(m_settings.SetFolder(strFolderMax));
  EXPECT_EQ(Port(), strPortMax);
  EXPECT_EQ(Folder(), strFolderMax);
  EXPECT_FALSE(m_settings.SetPort(strPortMax + "p"));
  EXPECT_FALSE(m_settings.SetFolder(strFolderMax + "f"));
  EXPECT_EQ(Port(), strPortMax) << "the old value stays";
  EXPECT_EQ(Folder(), strFolderMax);
}

TEST_F(CAppSettingsTest, SettingAnEqualValueStillSaves) {
  ASSERT_TRUE(m_settings.Load());
  // The setter does not compare old and new, so passing the current folder is enough to mark the
  // record dirty and make Save create the file.
  ASSERT_TRUE(m_settings.SetFolder(Folder()));
  EXPECT_TRUE(m_settings.IsDirty());
  EXPECT_TRUE(m_settings.Save());
  EXPECT_TRUE(std::filesystem::exists(m_strIniPath));
}

TEST_F(CAppSettingsTest, DamagedIniLoadsWithoutCrash) {
  using namespace std::string_literals;
  std::string strText(1 << 18, '\xff');
  // The s suffix keeps the zero bytes; a plain literal would end at the first one.
  strText += "\n\0\0\n[TALLYSCRIBE\n"s;
  // The literal is split after \x02 because a hex escape takes every hex digit that follows, and
  // the C of COMPORT is one. The last port value is 5 + 262144 characters long, far over the
  // limit.
  strText += "\x01\x02"s + "COMPORT\0=x\n"s + "COMPORT=ttyS9" + std::string(1 << 18, 'z') + "\n";
  WriteFileText(m_strIniPath, strText);
  EXPECT_TRUE(m_settings.Load());
  EXPECT_EQ(Port(), "") << "a port name over the limit is refused, never cut";
  EXPECT_EQ(Folder(), m_strDataDir);
  EXPECT_EQ(CompatOldVer(), 0);
}

// Something in the INI's place that cannot be read: a start takes the defaults and says so; a
// reload keeps every value in force and says so; a missing file is a first run at a start but
// a fault at a reload.
TEST_F(CAppSettingsTest, UnreadableIniGivesDefaultsAtStartAndKeepsTheValuesAtReload) {
  const std::string strStored = "[TALLYSCRIBE]\nCOMPORT=ttyS3\nFILEPATH=/logs/\nCOMPATIOLDVER=1\n";
  const struct {
    const char* pszName;
    // Lambdas without captures convert to this plain function pointer. It returns void, which the
    // ASSERT in the FIFO case needs. Nothing ever writes to that FIFO, so an ordinary blocking
    // open for reading would hang the test.
    void (*pMake)(const std::string& strPath);
    const char* pszWhy;  // "" for no note at a start
  } cases[] = {
      {"folder", [](const std::string& strPath) { std::filesystem::create_directory(strPath); },
       "it is a folder"},
      {"FIFO", [](const std::string& strPath) { ASSERT_EQ(::mkfifo(strPath.c_str(), 0600), 0); },
       "it is a FIFO, not a regular file"},
      {"missing", [](const std::string&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    // The path may hold a folder, a FIFO or a regular file from the step before, and remove_all
    // clears each of them and accepts a missing path.
    std::filesystem::remove_all(m_strIniPath);
    c.pMake(m_strIniPath);
    CAppSettings settings(m_ini);
    ASSERT_TRUE(settings.InitPaths(m_strDataDir));
    EXPECT_TRUE(settings.Load());
    std::string strPort, strFolder;
    int bCompatOldVer = -99;
    EXPECT_TRUE(settings.GetPort(strPort) && settings.GetFolder(strFolder) &&
                settings.GetCompatOldVer(bCompatOldVer));
    EXPECT_EQ(strPort, "");
    EXPECT_EQ(strFolder, m_strDataDir);
    EXPECT_EQ(bCompatOldVer, 0);
    if (*c.pszWhy == '\0') {
      EXPECT_TRUE(settings.GetLoadNotes().empty());
    } else {
      EXPECT_EQ(settings.GetLoadNotes(),
                std::vector<std::string>{"cannot read the settings from " + m_strIniPath + ": " +
                                         c.pszWhy + "; the defaults are used"});
    }

    std::filesystem::remove_all(m_strIniPath);
    WriteFileText(m_strIniPath, strStored);
    // A good reload comes first, to drop the note from the start and put known values in force.
    // Without it the failed reload below could not show that values other than the defaults are
    // kept.
    ASSERT_TRUE(settings.Reload());
    EXPECT_TRUE(settings.GetLoadNotes().empty());
    std::filesystem::remove_all(m_strIniPath);
    c.pMake(m_strIniPath);
    EXPECT_FALSE(settings.Reload());
    EXPECT_TRUE(settings.GetPort(strPort) && settings.GetFolder(strFolder) &&
                settings.GetCompatOldVer(bCompatOldVer));
    EXPECT_EQ(strPort, "ttyS3");
    EXPECT_EQ(strFolder, "/logs/");
    EXPECT_EQ(bCompatOldVer, 1);
    // The missing case has no text in the table because it is silent at a start. At a reload it is
    // a fault, and the reason is the system's message for a file that does not exist.
    const std::string strWhy = *c.pszWhy == '\0' ? "No such file or directory" : c.pszWhy;
    EXPECT_EQ(settings.GetLoadNotes(),
              std::vector<std::string>{"cannot read the settings again from " + m_strIniPath +
                                       ": " + strWhy + "; the settings in force stay"});
  }
}

// A value that 8-bit text cannot hold is refused, never cut: its key takes its default at a
// start and keeps the value in force at a reload, and a note names the key; the other keys
// are read as usual.
TEST_F(CAppSettingsTest, ValueBeyondEightBitsIsRefusedAndTold) {
  // Encodes text as UTF-16 with a little-endian byte order mark, low byte first: U+2460 becomes
  // the bytes 60 24, and U+00F6 becomes F6 00.
  const auto utf16 = [](std::u16string_view strText) {
    std::string strBytes = "\xFF\xFE";
    for (const char16_t c : strText) {
      strBytes.push_back(static_cast<char>(c & 0xFF));
      strBytes.push_back(static_cast<char>(c >> 8));
    }
    return strBytes;
  };
  const std::string strNote =
      " in " + m_strIniPath + " is not used: it holds a character that 8-bit text cannot hold";
  // Two values hold a character above U+00FF and are refused whole, so the flag is not read as 1
  // from its first digit. The folder's U+00F6 fits in 8 bits and arrives as the single byte F6.
  WriteFileText(m_strIniPath, utf16(u"[TALLYSCRIBE]\r\nCOMPORT=ttyS\u2460\r\nFILEPATH=/l\u00F6gs/"
                                    u"\r\nCOMPATIOLDVER=1\u65E5\r\n"));
  EXPECT_TRUE(m_settings.Load());
  EXPECT_EQ(Port(), "");
  EXPECT_EQ(Folder(), "/l\xF6gs/");
  EXPECT_EQ(CompatOldVer(), 0);
  EXPECT_EQ(m_settings.GetLoadNotes(),
            (std::vector<std::string>{"COMPORT" + strNote + "; the default is used",
                                      "COMPATIOLDVER" + strNote + "; the default is used"}));

  WriteFileText(m_strIniPath, "[TALLYSCRIBE]\nCOMPORT=ttyS1\nFILEPATH=/a/\nCOMPATIOLDVER=1\n");
  ASSERT_TRUE(m_settings.Reload());
  WriteFileText(
      m_strIniPath,
      utf16(u"[TALLYSCRIBE]\r\nCOMPORT=ttyS2\r\nFILEPATH=/\u65E5/\r\nCOMPATIOLDVER=0\r\n"));
  // Reload still returns true when a single value is refused; it returns false when the file as a
  // whole cannot be read. Port and flag move to their new values while the folder keeps /a/.
  EXPECT_TRUE(m_settings.Reload());
  EXPECT_EQ(Port(), "ttyS2");
  EXPECT_EQ(Folder(), "/a/");
  EXPECT_EQ(CompatOldVer(), 0);
  EXPECT_EQ(m_settings.GetLoadNotes(),
            std::vector<std::string>{"FILEPATH" + strNote + "; the value in force stays"});
}

// A value over its limit is refused, never cut: a cut port name can open another device and
// a cut folder write elsewhere. The note names the key, the limit and the value; the longest
// value that fits is taken.
TEST_F(CAppSettingsTest, ValueOverItsLimitIsRefusedAndTold) {
  // The accepted values sit exactly on their limits, the folder with 1 + 259 = 260 characters. The
  // refused ones are just over: the port by its three-letter prefix, the folder by one character
  // at 261.
  const std::string strPortMax(kMaxPortName, '1');
  const std::string strFolderMax = "/" + std::string(259, 'f');
  const std::string strPortLong = "COM" + std::string(kMaxPortName, '2');
  const std::string strFolderLong = "/" + std::string(260, 'g');
  const auto note = [&](const char* pszKey, std::size_t nLimit, const std::string& strQuoted,
                        const char* pszEnd) {
    return std::string(pszKey) + " in " + m_strIniPath + " is not used: it is longer than " +
           std::to_string(nLimit) + " characters: \"" + strQuoted + "\"; " + pszEnd;
  };

  WriteFileText(m_strIniPath,
                "[TALLYSCRIBE]\nCOMPORT=" + strPortMax + "\nFILEPATH=" + strFolderMax + "\n");
  EXPECT_TRUE(m_settings.Load());
  EXPECT_EQ(Port(), strPortMax);
  EXPECT_EQ(Folder(), strFolderMax);
  EXPECT_TRUE(m_settings.GetLoadNotes().empty());

  WriteFileText(m_strIniPath,
                "[TALLYSCRIBE]\nCOMPORT=" + strPortLong + "\nFILEPATH=" + strFolderLong + "\n");
  EXPECT_TRUE(m_settings.Reload());
  EXPECT_EQ(Port(), strPortMax) << "the value in force stays";
  EXPECT_EQ(Folder(), strFolderMax);
  // A note quotes at most the first 80 characters of the value and adds dots if more follow. The
  // folder is always cut at 261 characters; the port is cut only if kMaxPortName is above 77,
  // hence the condition.
  EXPECT_EQ(
      m_settings.GetLoadNotes(),
      (std::vector<std::string>{
          note("COMPORT", kMaxPortName,
               strPortLong.substr(0, 80) + (strPortLong.size() > 80 ? "..." : ""),
               "the value in force stays"),
          note("FILEPATH", 260, strFolderLong.substr(0, 80) + "...", "the value in force stays")}));

  // A second record reads the same file as a start. It has no earlier values to keep, so both keys
  // fall back to their defaults and the notes end differently.
  CAppSettings settings(m_ini);
  ASSERT_TRUE(settings.InitPaths(m_strDataDir));
  EXPECT_TRUE(settings.Load());
  std::string strPort, strFolder;
  ASSERT_TRUE(settings.GetPort(strPort) && settings.GetFolder(strFolder));
  EXPECT_EQ(strPort, "") << "no port rather than another one";
  EXPECT_EQ(strFolder, m_strDataDir);
  EXPECT_EQ(settings.GetLoadNotes().size(), 2u);
  // Stops the test before front() is called on an empty list, which would be undefined behaviour;
  // the size check above only records a failure and goes on.
  ASSERT_FALSE(settings.GetLoadNotes().empty());
  EXPECT_EQ(settings.GetLoadNotes().front(),
            note("COMPORT", kMaxPortName,
                 strPortLong.substr(0, 80) + (strPortLong.size() > 80 ? "..." : ""),
                 "the default is used"));
}

}  // namespace
