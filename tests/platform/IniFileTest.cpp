/*
 * Runs the CIniFile made by CreateIniFile on real files in a temporary folder. A test puts exact
 * bytes in place with WriteFileText, goes through the fixture's Get, GetInt and Write, and
 * compares the value, the reported result or the bytes left on disk. Two rules run through it: a
 * read falls back to the default where nothing usable is found, and a write changes its own key's
 * line or adds what is missing, leaving the other bytes as they were. Refused writes must leave
 * the place untouched.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

// GoogleTest makes a new fixture for every test, so each starts with its own folder and no INI
// file in it. Members are built in the order declared: m_dir has to stand before m_strPath, which
// is made from it.
class IniFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<CIniFile> m_pIni = CreateIniFile();
  CTempDir m_dir;
  std::string m_strPath = m_dir.File("test.ini");
  CIniRead m_read;       // what the last read through the fixture found
  std::string m_strWhy;  // why the last write through the fixture failed

  std::string Get(std::string_view strSection, std::string_view strKey,
                  std::size_t nCapacity = 64) {
    // The default "DEF" is no value in any of the files, so it can be told from a key that is
    // there but empty. nCapacity counts a closing NUL as a C buffer would: 64 leaves room for 63
    // characters.
    return m_pIni->GetString(strSection, strKey, "DEF", nCapacity, m_strPath, m_read);
  }
  int GetInt(std::string_view strSection, std::string_view strKey, int nDefault) {
    return m_pIni->GetInt(strSection, strKey, nDefault, m_strPath, m_read);
  }
  bool Write(std::string_view strSection, std::string_view strKey, std::string_view strValue,
             const std::string& strPath) {
    return m_pIni->WriteString(strSection, strKey, strValue, strPath, m_strWhy);
  }
  bool Write(std::string_view strSection, std::string_view strKey, std::string_view strValue) {
    return Write(strSection, strKey, strValue, m_strPath);
  }
  // Names of everything in the folder, to spot leftover temporary files.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
      // The order of a directory listing is unspecified, so the tests look at the number of names
      // and not at their sequence.
      entries.push_back(entry.path().filename().string());
    }
    return entries;
  }
};

// Text and expected value are std::string, not const char*, because rows hold a NUL or are put
// together from longer pieces.
struct CReadCase {
  const char* pszName;
  std::string strText;
  const char* pszSection;
  const char* pszKey;
  std::size_t nCapacity;
  std::string strExpected;
};

TEST_F(IniFileTest, ReadsValuesAsPrivateProfiles) {
  const std::string strLong(300, 'x');
  // Some rows fix choices that are easy to change by accident. A second [S] is not searched once
  // the first lacks the key. An unclosed "[T" still ends [S], so K=v after it belongs elsewhere.
  // One matching pair of quotes is taken off and the blanks inside it stay. The NUL row gives its
  // length, 12, because the string would otherwise end at the NUL. Capacity cuts the default as
  // well: 2 leaves "D".
  const CReadCase cases[] = {
      {"plain", "[S]\nK=v\n", "S", "K", 64, "v"},
      {"letter case", "[sEcT]\nkEy=v\n", "SECT", "KEY", 64, "v"},
      {"blanks trimmed", "[S]\n \t K \t= \t a b \t\n", "S", "K", 64, "a b"},
      {"blanks around header", "  [ S ]  \nK=v\n", "S", "K", 64, "v"},
      {"CRLF", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", 64, "v"},
      {"no final line ending", "[S]\nK=v", "S", "K", 64, "v"},
      {"empty value", "[S]\nK=\n", "S", "K", 64, ""},
      {"value with '='", "[S]\nK=a=b\n", "S", "K", 64, "a=b"},
      {"cut to capacity - 1", "[S]\nK=" + strLong + "\n", "S", "K", 261, strLong.substr(0, 260)},
      {"capacity 1", "[S]\nK=abc\n", "S", "K", 1, ""},
      {"first match wins", "[S]\nK=1\nK=2\n", "S", "K", 64, "1"},
      {"first section wins", "[S]\nA=1\n[S]\nK=2\n", "S", "K", 64, "DEF"},
      {"key in other section", "[T]\nK=v\n[S]\nL=w\n", "S", "K", 64, "DEF"},
      {"key before any section", "K=v\n[S]\n", "S", "K", 64, "DEF"},
      {"missing section", "[T]\nK=v\n", "S", "K", 64, "DEF"},
      {"missing key", "[S]\nL=v\n", "S", "K", 64, "DEF"},
      {"default cut", "", "S", "K", 2, "D"},
      {"comment ';'", "[S]\n;K=c\nK=v\n", "S", "K", 64, "v"},
      {"comment '#'", "[S]\n#K=c\n", "S", "K", 64, "DEF"},
      {"line without '='", "[S]\nK\nK=v\n", "S", "K", 64, "v"},
      {"unclosed header opens a section", "[S]\n[T\nK=v\n", "S", "K", 64, "DEF"},
      {"NUL ends the value", std::string("[S]\nK=ab\0cd\n", 12), "S", "K", 64, "ab"},
      {"double quotes", "[S]\nK = \" a b \" \n", "S", "K", 64, " a b "},
      {"single quotes", "[S]\nK='v'\n", "S", "K", 64, "v"},
      {"quotes that do not match", "[S]\nK=\"v'\n", "S", "K", 64, "\"v'"},
      {"one quote alone", "[S]\nK=\"\n", "S", "K", 64, "\""},
      {"quotes inside", "[S]\nK=a\"b\"\n", "S", "K", 64, "a\"b\""},
  };
  for (const CReadCase& c : cases) {
    WriteFileText(m_strPath, c.strText);
    EXPECT_EQ(Get(c.pszSection, c.pszKey, c.nCapacity), c.strExpected) << c.pszName;
  }
}

TEST_F(IniFileTest, MissingFileGivesTheDefaults) {
  EXPECT_EQ(Get("S", "K"), "DEF");
  EXPECT_EQ(GetInt("S", "K", 42), 42);
  // Without a file the default still obeys the capacity: 4 leaves three characters of "abcdef".
  EXPECT_EQ(m_pIni->GetString("S", "K", "abcdef", 4, m_strPath, m_read), "abc");
}

TEST_F(IniFileTest, ReadsIntegers) {
  // Digits are read up to the first other character, so 7abc gives 7. A key without digits gives
  // 0; the default, 42, is for a missing key. Numbers outside the range of int stop at its ends
  // and do not wrap round: 2147483648 becomes INT_MAX.
  const struct {
    const char* pszName;
    const char* pszText;
    int nExpected;
  } cases[] = {
      {"zero", "[S]\nK=0\n", 0},
      {"one", "[S]\nK=1\n", 1},
      {"empty", "[S]\nK=\n", 0},
      {"leading blank", "[S]\nK= 1\n", 1},
      {"negative", "[S]\nK=-1\n", -1},
      {"plus sign", "[S]\nK=+5\n", 5},
      {"trailing letters", "[S]\nK=7abc\n", 7},
      {"letters only", "[S]\nK=abc\n", 0},
      {"sign only", "[S]\nK=-\n", 0},
      {"overflow", "[S]\nK=99999999999999999999999\n", INT_MAX},
      {"underflow", "[S]\nK=-99999999999999999999999\n", INT_MIN},
      {"INT_MIN exactly", "[S]\nK=-2147483648\n", INT_MIN},
      {"INT_MAX + 1", "[S]\nK=2147483648\n", INT_MAX},
      {"missing key", "[S]\nL=1\n", 42},
  };
  for (const auto& c : cases) {
    WriteFileText(m_strPath, c.pszText);
    EXPECT_EQ(GetInt("S", "K", 42), c.nExpected) << c.pszName;
  }
}

TEST_F(IniFileTest, WritesKeepEveryOtherByte) {
  // A replaced line is written anew as key=value in the caller's spelling, so "  k =  old  "
  // becomes "K=new", while "A = 1" beside it keeps its blanks. A new key goes after the section's
  // last line that is not blank, so the empty line before [T] still parts the two. New lines take
  // the file's own ending, and a last line without one gets it first.
  const struct {
    const char* pszName;
    std::string strBefore;  // "<none>" for no file
    const char* pszSection;
    const char* pszKey;
    const char* pszValue;
    std::string strAfter;
  } cases[] = {
      {"new file", "<none>", "S", "K", "v", "[S]\nK=v\n"},
      {"replace", "; c\n[S]\nA = 1\n  k =  old  \nB=2\n", "S", "K", "new",
       "; c\n[S]\nA = 1\nK=new\nB=2\n"},
      {"replace first match only", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
      {"add key at end of its section", "[S]\nA=1\n; tail\n\n[T]\nK=x\n", "S", "K", "v",
       "[S]\nA=1\n; tail\nK=v\n\n[T]\nK=x\n"},
      {"add key to last section without line ending", "[S]\nA=1", "S", "K", "v", "[S]\nA=1\nK=v\n"},
      {"add key to empty section", "[S]\n[T]\n", "s", "K", "v", "[S]\nK=v\n[T]\n"},
      {"add section", "# top\n[T]\nK=x", "S", "K", "v", "# top\n[T]\nK=x\n[S]\nK=v\n"},
      {"empty file", "", "S", "K", "v", "[S]\nK=v\n"},
      {"CRLF replace", "[S]\r\nK=1\r\nA=2\r\n", "S", "K", "v", "[S]\r\nK=v\r\nA=2\r\n"},
      {"CRLF add key", "[S]\r\nA=2\r\n", "S", "K", "v", "[S]\r\nA=2\r\nK=v\r\n"},
      {"CRLF add section", "[T]\r\nA=2\r\n", "S", "K", "v", "[T]\r\nA=2\r\n[S]\r\nK=v\r\n"},
      {"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(m_strPath);
    if (c.strBefore != "<none>")
      WriteFileText(m_strPath, c.strBefore);
    EXPECT_TRUE(Write(c.pszSection, c.pszKey, c.pszValue)) << c.pszName;
    EXPECT_EQ(ReadFileText(m_strPath), c.strAfter) << c.pszName;
    EXPECT_EQ(Get(c.pszSection, c.pszKey), c.pszValue) << c.pszName;
    EXPECT_EQ(FolderEntries().size(), 1u) << c.pszName << ": a temporary file was left";
  }
}

TEST_F(IniFileTest, WriteIntoMissingFolderFailsAndCreatesNothing) {
  const std::string strFolder = m_dir.File("missing");
  EXPECT_FALSE(Write("S", "K", "v", strFolder + "/test.ini"));
  // The system's text for ENOENT; the reason comes without the path.
  EXPECT_EQ(m_strWhy, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(strFolder));
  EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(IniFileTest, WriteRefusesWhatWouldNotReadBack) {
  const std::string strBefore = "[S]\nK=1\n";
  WriteFileText(m_strPath, strBefore);
  // What each row would do if it were written: "a" with a newline and [X] would open a section,
  // the key K=1 would read as key K with the value "1=v", ;K would be a comment, and the key of
  // one blank is empty once trimmed. The value in quotes is refused because reading takes the
  // quotes off and would give back v.
  const struct {
    const char* pszName;
    std::string strSection, strKey, strValue;
  } cases[] = {
      {"newline in value", "S", "K", "a\n[X]"},
      {"CR in value", "S", "K", "a\rb"},
      {"NUL in value", "S", "K", std::string("a\0b", 3)},
      {"'=' in key", "S", "K=1", "v"},
      {"comment key", "S", ";K", "v"},
      {"empty key", "S", " ", "v"},
      {"']' in section", "S]", "K", "v"},
      {"empty section", "", "K", "v"},
      {"value in quotes", "S", "K", "\"v\""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Write(c.strSection, c.strKey, c.strValue)) << c.pszName;
    EXPECT_EQ(ReadFileText(m_strPath), strBefore) << c.pszName;
  }
}

TEST_F(IniFileTest, WriteKeepsPermissionBits) {
  WriteFileText(m_strPath, "[S]\nK=1\n");
  // chmod sets the mode exactly, whatever the umask, so 0640 is a known start.
  ASSERT_EQ(::chmod(m_strPath.c_str(), 0640), 0);
  ASSERT_TRUE(Write("S", "K", "2"));
  struct stat info {};
  ASSERT_EQ(::stat(m_strPath.c_str(), &info), 0);
  // The mask 07777 drops the file type from st_mode and keeps the permission bits with setuid,
  // setgid and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, WriteOverAFolderFailsAndKeepsIt) {
  std::filesystem::create_directory(m_strPath);
  EXPECT_FALSE(Write("S", "K", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(m_strPath));
  EXPECT_EQ(FolderEntries().size(), 1u);
  // A folder in the file's place reads like a missing file: the default, not an error.
  EXPECT_EQ(Get("S", "K"), "DEF");
}

TEST_F(IniFileTest, DamagedFileReadsWhatParsesAndKeepsItsBytes) {
  std::string strGarbage;
  // 7919 is odd, so i * 7919 modulo 256 runs through all 256 byte values before it repeats, 16
  // times in 4096 bytes. The garbage thus has NULs, line ends, brackets and equals signs in it.
  for (int i = 0; i < 4096; ++i)
    strGarbage.push_back(static_cast<char>((i * 7919) % 256));
  // After the garbage come a line of 512 KiB, the one good section, and then lines with an empty
  // key or an unclosed header. The whole stays below the 1 MiB bound, so it is parsed and not
  // refused for its size.
  const std::string strText = strGarbage + "\n" + std::string(1 << 19, 'q') + "\n[S]\nK= v \n" +
                              std::string(10, '\0') + "=\n[\n=\n";
  WriteFileText(m_strPath, strText);
  EXPECT_EQ(Get("S", "K"), "v");
  EXPECT_EQ(Get("S", "MISSING"), "DEF");
  // The key is there but its value "v" has no digits, hence 0 and not the default 5.
  EXPECT_EQ(GetInt("S", "K", 5), 0);

  ASSERT_TRUE(Write("S", "K", "w"));
  const std::string strAfter = ReadFileText(m_strPath);
  const std::size_t nKey = strText.find("K= v ");
  EXPECT_EQ(strAfter.substr(0, nKey), strText.substr(0, nKey));
  // The old line "K= v " with its line feed is 6 bytes long; from nKey + 6 on, the old bytes must
  // follow the new line unchanged.
  EXPECT_EQ(strAfter.substr(nKey), "K=w\n" + strText.substr(nKey + 6));
}

}  // namespace

namespace {

// Something other than a file in the INI's place: the start must not wait on it, and a write
// must not replace it.
TEST_F(IniFileTest, FifoOrDeviceInThePlaceOfTheFileReadsAsMissingWithoutWaiting) {
  // Nobody has the FIFO open for writing, so a plain blocking open for reading would hang here and
  // the test would never end.
  ASSERT_EQ(::mkfifo(m_strPath.c_str(), 0600), 0);
  EXPECT_EQ(Get("S", "K"), "DEF");
  EXPECT_EQ(GetInt("S", "K", 7), 7);
  EXPECT_FALSE(Write("S", "K", "v"));
  EXPECT_EQ(m_strWhy, "it is a FIFO, not a regular file");
  struct stat info {};
  // lstat looks at the path itself: the refused write must have left the FIFO there, not a new
  // file.
  ASSERT_EQ(::lstat(m_strPath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // Reached through a link, /dev/zero never comes to an end, so a read up to the end of the file
  // would not return.
  const std::string strDevice = m_dir.File("device.ini");
  std::filesystem::create_symlink("/dev/zero", strDevice);
  EXPECT_EQ(m_pIni->GetString("S", "K", "DEF", 64, strDevice, m_read), "DEF");
}

// A text as a UTF-16LE file writes it: its byte-order mark, then each character's code unit.
std::string Utf16Le(std::u16string_view strText) {
  std::string strBytes = "\xFF\xFE";
  for (const char16_t c : strText) {
    // Low byte first: U+65E5 becomes E5 65. A character beyond U+FFFF arrives as two code units,
    // and each is written in the same way.
    strBytes.push_back(static_cast<char>(c & 0xFF));
    strBytes.push_back(static_cast<char>(c >> 8));
  }
  return strBytes;
}

// The files that Notepad and other Windows programs write, read as the system's profile
// functions read them; values stay 8-bit text, and one that cannot is refused, never cut.
TEST_F(IniFileTest, ReadsTheEncodingsAndLineEndsOfWindowsFiles) {
  using ERead = EIniRead;
  // The refusal concerns the value asked for, not the file: Japanese text under A does not hinder
  // reading K. U+00E9 fits in 8 bits and becomes the single byte E9, while U+65E5 does not fit. An
  // odd last byte is half a code unit and is ignored. Without the mark, the zero bytes between the
  // letters keep [S] from being found, which counts as a missing key and so is still kRead.
  const struct {
    const char* pszName;
    std::string strBytes;
    std::string strExpected;
    ERead eRead;
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF[S]\r\nK=v\r\n", "v", ERead::kRead},
      {"UTF-8 mark, UTF-8 value kept as bytes", "\xEF\xBB\xBF[S]\nK=/d\xC3\xA9j\xC3\xA0\n",
       "/d\xC3\xA9j\xC3\xA0", ERead::kRead},
      {"bare CR", "[S]\rA=1\rK=v\r", "v", ERead::kRead},
      {"bare CR, no final line end", "; c\r[S]\rK=v", "v", ERead::kRead},
      {"CR, LF and CR LF mixed", "[T]\r\nK=t\r[S]\nA=1\r\nK=v\r", "v", ERead::kRead},
      {"CR ends the value", "[S]\nK=v\rw\n", "v", ERead::kRead},
      {"UTF-16LE", Utf16Le(u"[S]\r\nK=v\r\n"), "v", ERead::kRead},
      {"UTF-16LE, Latin-1 value", Utf16Le(u"[S]\r\nK=caf\u00E9\r\n"), "caf\xE9", ERead::kRead},
      {"UTF-16LE, bare CR", Utf16Le(u"[S]\rK=v"), "v", ERead::kRead},
      {"UTF-16LE, odd last byte", Utf16Le(u"[S]\r\nK=v\r\n") + "x", "v", ERead::kRead},
      {"UTF-16LE, other line beyond 8 bits", Utf16Le(u"[S]\r\nA=\u65E5\u672C\r\nK=v\r\n"), "v",
       ERead::kRead},
      {"UTF-16LE, value beyond 8 bits", Utf16Le(u"[S]\r\nK=/logs/\u65E5\r\n"), "DEF",
       ERead::kValueRefused},
      {"UTF-16LE, value with a surrogate pair", Utf16Le(u"[S]\r\nK=v\U0001F600\r\n"), "DEF",
       ERead::kValueRefused},
      {"UTF-16LE, missing key", Utf16Le(u"[S]\r\nA=1\r\n"), "DEF", ERead::kRead},
      {"UTF-16 without its mark is not guessed", Utf16Le(u"[S]\r\nK=v\r\n").substr(2), "DEF",
       ERead::kRead},
  };
  for (const auto& c : cases) {
    WriteFileText(m_strPath, c.strBytes);
    EXPECT_EQ(Get("S", "K"), c.strExpected) << c.pszName;
    EXPECT_EQ(m_read.eRead, c.eRead) << c.pszName;
    if (c.eRead == ERead::kValueRefused) {
      EXPECT_EQ(m_read.strWhy, "it holds a character that 8-bit text cannot hold") << c.pszName;
      // A refused value gives the caller's default here too, unlike text without digits, which
      // gives 0.
      EXPECT_EQ(GetInt("S", "K", 42), 42) << c.pszName;
    }
  }
}

// A write keeps the file's encoding, its mark and its line ends, and every character that
// 8-bit text cannot hold, as the system's profile functions do.
TEST_F(IniFileTest, WritesKeepTheEncodingOfTheFile) {
  // A lone CR at the end of a CR LF file counts as a pair cut short and is completed with its LF.
  // A file of nothing but the UTF-8 mark has no line ending to follow and gets LF. The odd last
  // byte of a UTF-16 file stays last, behind the added section. A value that reading refuses can
  // still be overwritten.
  const struct {
    const char* pszName;
    std::string strBefore;
    const char* pszValue;
    std::string strAfter;
  } cases[] = {
      {"UTF-8 mark, replace", "\xEF\xBB\xBF[S]\r\nK=1\r\n", "v", "\xEF\xBB\xBF[S]\r\nK=v\r\n"},
      {"UTF-8 mark, add section", "\xEF\xBB\xBF", "v", "\xEF\xBB\xBF[S]\nK=v\n"},
      {"bare CR, add key", "[S]\rA=1\r[T]\r", "v", "[S]\rA=1\rK=v\r[T]\r"},
      {"bare CR, add section", "[T]\rA=1\r", "v", "[T]\rA=1\r[S]\rK=v\r"},
      {"CR of CR LF at the end", "[T]\r\nA=1\r", "v", "[T]\r\nA=1\r\n[S]\r\nK=v\r\n"},
      {"UTF-16LE, replace", Utf16Le(u"[S]\r\nK=1\r\n"), "v", Utf16Le(u"[S]\r\nK=v\r\n")},
      {"UTF-16LE, Latin-1 value", Utf16Le(u"[S]\r\nK=1\r\n"), "caf\xE9",
       Utf16Le(u"[S]\r\nK=caf\u00E9\r\n")},
      {"UTF-16LE, add key beside characters beyond 8 bits",
       Utf16Le(u"; \u65E5\u672C\r\n[S]\r\nA=\u00E9\u4E2D\r\n[T]\r\n"), "v",
       Utf16Le(u"; \u65E5\u672C\r\n[S]\r\nA=\u00E9\u4E2D\r\nK=v\r\n[T]\r\n")},
      {"UTF-16LE, refused value replaced", Utf16Le(u"[S]\r\nK=\u65E5\r\nB=2\r\n"), "v",
       Utf16Le(u"[S]\r\nK=v\r\nB=2\r\n")},
      {"UTF-16LE, add section, odd last byte kept", Utf16Le(u"[T]\r\nA=1") + "x", "v",
       Utf16Le(u"[T]\r\nA=1\r\n[S]\r\nK=v\r\n") + "x"},
  };
  for (const auto& c : cases) {
    WriteFileText(m_strPath, c.strBefore);
    EXPECT_TRUE(Write("S", "K", c.pszValue)) << c.pszName;
    EXPECT_EQ(ReadFileText(m_strPath), c.strAfter) << c.pszName;
    // Reads the value back through the same encoding: E9 went out as the code unit 00E9 and must
    // return as one byte.
    EXPECT_EQ(Get("S", "K"), c.pszValue) << c.pszName;
  }
}

// What is read of a file is bounded: a huge one (here 1 GiB, sparse, so that the test needs
// neither the disk nor the memory) is refused at once, as unreadable, and not rewritten.
TEST_F(IniFileTest, AFileLargerThanTheBoundIsRefusedWithoutReadingIt) {
  using ERead = EIniRead;
  const std::string strHead = "[S]\nK=v\n";
  // The bound itself is still allowed; one byte more is the first size refused.
  const struct {
    const char* pszName;
    off_t nSize;
    ERead eRead;
  } cases[] = {
      {"at the bound", static_cast<off_t>(kMaxIniFileBytes), ERead::kRead},
      {"one byte over", static_cast<off_t>(kMaxIniFileBytes) + 1, ERead::kUnreadable},
      {"1 GiB", off_t{1} << 30, ERead::kUnreadable},
  };
  for (const auto& c : cases) {
    WriteFileText(m_strPath, strHead);
    // truncate lengthens the file with zero bytes, so K=v stays at its start. At the bound it must
    // still be found in front of all those NULs.
    ASSERT_EQ(::truncate(m_strPath.c_str(), c.nSize), 0) << c.pszName;
    EXPECT_EQ(Get("S", "K"), c.eRead == ERead::kRead ? "v" : "DEF") << c.pszName;
    EXPECT_EQ(m_read.eRead, c.eRead) << c.pszName;
    // The file at the bound is finished here; what follows is about refused files.
    if (c.eRead == ERead::kRead)
      continue;
    // The message names the size in words, so a change of kMaxIniFileBytes has to change this text
    // too.
    EXPECT_EQ(m_read.strWhy, "it is larger than 1 MiB") << c.pszName;
    EXPECT_EQ(GetInt("S", "K", 42), 42) << c.pszName;
    EXPECT_FALSE(Write("S", "K", "w")) << c.pszName;
    // The write reports the system's text for EFBIG, not the sentence that the read gives for the
    // same file.
    EXPECT_EQ(m_strWhy, "File too large") << c.pszName;
    EXPECT_EQ(std::filesystem::file_size(m_strPath), static_cast<std::uintmax_t>(c.nSize))
        << c.pszName;
    EXPECT_EQ(FolderEntries().size(), 1u) << c.pszName;
  }
}

}  // namespace
