#include "logstore/CDailyLogStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/CRecentLines.h"
#include "logstore/LogLine.h"
#include "tests/logstore/CFaultyFileSystem.h"
#include "tests/support/CFakeClock.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

const CLocalTime kDay{2024, 7, 9, 6, 5, 4};
const CLocalTime kLastSecond{2024, 7, 9, 23, 59, 59};
const CLocalTime kMidnight{2024, 7, 10, 0, 0, 0};

// A frame that carries its number in bytes 0..7, so every line is different and ordered.
SerialFrame NumberedFrame(unsigned nNumber) {
  char szDigits[16];
  std::snprintf(szDigits, sizeof szDigits, "%08u", nNumber);
  SerialFrame frame;
  for (std::size_t i = 0; i < 8; ++i)
    frame.abBytes[i] = static_cast<unsigned char>(szDigits[i]);
  return frame;
}

LogLine NumberedLine(unsigned nNumber) {
  return LogLine::FromFrame(NumberedFrame(nNumber), kDay);
}
std::string NumberedText(unsigned nNumber) {
  return NumberedLine(nNumber).Text();
}

std::vector<std::string> NumberedTexts(unsigned nFirst, unsigned nEnd) {
  std::vector<std::string> texts;
  for (unsigned i = nFirst; i < nEnd; ++i)
    texts.push_back(NumberedText(i));
  return texts;
}

std::string ReadAll(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& strPath, const std::string& strBytes) {
  std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
  file.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
}

std::string NumberedRecords(unsigned nFirst, unsigned nEnd) {
  std::string strBytes;
  for (unsigned i = nFirst; i < nEnd; ++i) {
    const LogLine line = NumberedLine(i);
    strBytes.append(line.acRecord.data(), line.acRecord.size());
  }
  return strBytes;
}

class DailyLogStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_store.SetFolder(m_dir.Path()));
    m_store.SetCompatOldVer(0);
  }

  std::string DayFile() const { return m_dir.File("20240709.CSV"); }
  // The day file as the store names it in its reasons.
  std::string StorePath() const { return m_dir.Path() + kPathSeparator + "20240709.CSV"; }

  // The store's calls as the worker makes them, with what a reader is then shown: the end of
  // the file each open read back, and each line stored after it.
  CStoreResult Append(const SerialFrame& frame, std::string* pstrLine = nullptr) {
    std::string strLine;
    const CStoreResult stored = m_store.AppendFrame(frame, &strLine);
    TakeReload();
    if (stored) {
      m_recent.Add({strLine});
      if (pstrLine != nullptr)
        *pstrLine = strLine;
    }
    return stored;
  }
  CStoreResult Open() {
    const CStoreResult opened = m_store.OpenToday();
    TakeReload();
    return opened;
  }
  void TakeReload() {
    CDayTail tail;
    if (m_store.TakeReload(tail))
      m_recent.Reset(tail);
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    unsigned nTotal = 0;
    EXPECT_TRUE(m_recent.Get(1000, lines, nTotal));
    return lines;
  }

  unsigned Count() const {
    std::vector<std::string> lines;
    unsigned nTotal = 0;
    EXPECT_TRUE(m_recent.Get(0, lines, nTotal));
    return nTotal;
  }

  // The lines and count that a new store (a restart) reads back from today's file.
  CDayTail ReadBack() {
    CDailyLogStore store(*m_pRealFileSystem, m_clock);
    CDayTail tail;
    EXPECT_TRUE(store.SetFolder(m_dir.Path()));
    EXPECT_TRUE(store.OpenToday());
    EXPECT_TRUE(store.TakeReload(tail));
    return tail;
  }

  CTempDir m_dir;
  CFakeClock m_clock{kDay};
  std::unique_ptr<CFileSystem> m_pRealFileSystem = CreateFileSystem();
  CFaultyFileSystem m_fileSystem{*m_pRealFileSystem};
  CDailyLogStore m_store{m_fileSystem, m_clock};
  CRecentLines m_recent;
};

TEST(DailyLogStore, FirstFrameCreatesTheDayFile) {
  struct Case {
    const char* pszName;
    bool bTrailingSeparator;
    int bCompat;
    const char* pszFile;
  };
  const Case cases[] = {
      {"folder without separator", false, 0, "20240709.CSV"},
      {"folder with separator", true, 0, "20240709.CSV"},
      {"old-version naming", false, 1, "CC20240709.CSV"},
  };
  for (const Case& c : cases) {
    CTempDir dir;
    CFakeClock clock(kDay);
    std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
    CDailyLogStore store(*pFileSystem, clock);
    ASSERT_TRUE(store.SetFolder(dir.Path() + (c.bTrailingSeparator ? "/" : ""))) << c.pszName;
    store.SetCompatOldVer(c.bCompat);

    std::string strLine;
    ASSERT_TRUE(store.AppendFrame(NumberedFrame(12345678), &strLine)) << c.pszName;
    EXPECT_EQ(strLine, "2024/07/09,06:05:04,1,23,45,6,78") << c.pszName;
    EXPECT_EQ(ReadAll(dir.File(c.pszFile)), strLine + "\r\n") << c.pszName;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1)
        << c.pszName;
    CDayTail tail;
    EXPECT_TRUE(store.TakeReload(tail)) << c.pszName << ": a new file is read back as empty";
    EXPECT_EQ(tail.lines, std::vector<std::string>{}) << c.pszName;
    EXPECT_EQ(tail.nRecords, 0u) << c.pszName;
  }
}

TEST_F(DailyLogStoreTest, RefusesEmptyAndOverlongFoldersKeepingTheLastOne) {
  EXPECT_FALSE(m_store.SetFolder(""));
  EXPECT_FALSE(m_store.SetFolder(std::string(260, 'a')));
  ASSERT_TRUE(Append(NumberedFrame(1)));
  EXPECT_EQ(ReadAll(DayFile()).size(), kRecordSize);

  // 259 characters are taken, but no day file fits behind them.
  ASSERT_TRUE(m_store.SetFolder(m_dir.Path() + "/" + std::string(258 - m_dir.Path().size(), 'd')));
  EXPECT_FALSE(Open());
  EXPECT_EQ(Lines(), NumberedTexts(1, 2)) << "the last lines stored stay listed";
  EXPECT_EQ(Count(), 1u);
}

TEST_F(DailyLogStoreTest, OpensTheDayFileOnlyWhileFolderAndNameStayUnder260) {
  struct Case {
    const char* pszName;
    std::size_t nFolder;  // with its closing separator
    int bCompat;
    bool bOpens;
  };
  const Case cases[] = {
      {"247 plain", 247, 0, true},
      {"248 plain", 248, 0, false},
      {"245 CC", 245, 1, true},
      {"246 CC", 246, 1, false},
  };
  for (const Case& c : cases) {
    const std::string strFolder =
        m_dir.Path() + "/" + std::string(c.nFolder - 2 - m_dir.Path().size(), 'f');
    std::filesystem::create_directory(strFolder);
    ASSERT_TRUE(m_store.SetFolder(strFolder)) << c.pszName;
    m_store.SetCompatOldVer(c.bCompat);
    EXPECT_EQ(Open().IsOk(), c.bOpens) << c.pszName;
    m_store.CloseFile();
    EXPECT_EQ(
        std::filesystem::exists(strFolder + (c.bCompat ? "/CC20240709.CSV" : "/20240709.CSV")),
        c.bOpens)
        << c.pszName;
  }
}

TEST_F(DailyLogStoreTest, ReloadsTheLastHundredRecordsAndAppendsAtTheEnd) {
  struct Case {
    const char* pszName;
    int nRecords;  // -1: no file yet
  };
  const Case cases[] = {{"no file", -1}, {"empty", 0}, {"3", 3},
                        {"100", 100},    {"101", 101}, {"250", 250}};
  for (const Case& c : cases) {
    std::filesystem::remove(DayFile());
    const unsigned nRecords = c.nRecords < 0 ? 0 : static_cast<unsigned>(c.nRecords);
    if (c.nRecords >= 0)
      WriteAll(DayFile(), NumberedRecords(0, nRecords));

    ASSERT_TRUE(Open()) << c.pszName;
    m_store.CloseFile();
    const unsigned nFirst = nRecords > 100 ? nRecords - 100 : 0;
    EXPECT_EQ(Lines(), NumberedTexts(nFirst, nRecords)) << c.pszName;
    EXPECT_EQ(Count(), nRecords) << c.pszName;

    // Two more lines: each one is added to the end read back.
    for (unsigned nNew = nRecords; nNew < nRecords + 2; ++nNew) {
      ASSERT_TRUE(Append(NumberedFrame(nNew))) << c.pszName;
      const unsigned nFrom = nNew + 1 > 100 ? nNew + 1 - 100 : 0;
      EXPECT_EQ(Lines(), NumberedTexts(nFrom, nNew + 1)) << c.pszName << " line " << nNew;
      EXPECT_EQ(Count(), nNew + 1) << c.pszName << " line " << nNew;
    }
    EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(0, nRecords + 2)) << c.pszName;
  }
}

TEST_F(DailyLogStoreTest, CountsButDoesNotListRecordsWithoutCrLf) {
  std::string strBytes = NumberedRecords(0, 5);
  strBytes[1 * kRecordSize + 33] = 'x';
  strBytes[3 * kRecordSize + 32] = ';';
  WriteAll(DayFile(), strBytes);
  ASSERT_TRUE(Open());
  EXPECT_EQ(Lines(), (std::vector<std::string>{NumberedText(0), NumberedText(2), NumberedText(4)}));
  EXPECT_EQ(Count(), 5u);
}

// Odd bytes anywhere (a torn record, a stray edit) hide no whole record around them. Odd
// bytes at the end, after the last CR LF, are a torn record: they are set aside in the side
// file before the next record is built upon them; odd bytes before a CR LF stay.
TEST_F(DailyLogStoreTest, ListsTheWholeRecordsAroundOddBytesAndAppendsAfterThem) {
  struct Case {
    const char* pszName;
    std::string strBefore;
    std::vector<std::string> listed;
    unsigned nCount;
    std::string strSetAside;
  };
  const std::string strOdd = "odd!\x01";
  const std::string strTorn = NumberedRecords(500, 501).substr(0, 10);
  const std::string strLineEnds = "\r\n,\r\n";
  const auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"only odd bytes", strOdd, {}, 0, strOdd},
      {"3 records, odd tail", NumberedRecords(0, 3) + strOdd, NumberedTexts(0, 3), 3, strOdd},
      {"odd head, 3 records", strOdd + NumberedRecords(0, 3), NumberedTexts(0, 3), 3, ""},
      {"odd head, 150 records", strOdd + NumberedRecords(0, 150), NumberedTexts(50, 150), 150, ""},
      {"150 records, odd tail", NumberedRecords(0, 150) + strOdd, NumberedTexts(50, 150), 150,
       strOdd},
      {"torn record among 160", NumberedRecords(0, 120) + strTorn + NumberedRecords(120, 160),
       NumberedTexts(60, 160), 160, ""},
      {"line ends among 3", NumberedRecords(0, 2) + strLineEnds + NumberedRecords(2, 3),
       NumberedTexts(0, 3), 3, ""},
      {"odd bytes 50 records from the end",
       NumberedRecords(0, 100) + strOdd + NumberedRecords(100, 150) + strOdd,
       NumberedTexts(50, 150), 150, strOdd},
      {"a record without CR LF",
       [&] {
         std::string strBytes = NumberedRecords(0, 5) + strOdd;
         strBytes[3 * kRecordSize + 33] = 'x';
         return strBytes;
       }(),
       both(NumberedTexts(0, 3), NumberedTexts(4, 5)), 5, strOdd},
      {"odd head of a big file", strOdd + NumberedRecords(0, 1000), NumberedTexts(900, 1000), 1000,
       ""},
      {"torn end of a big file", NumberedRecords(0, 1000) + strTorn, NumberedTexts(900, 1000), 1000,
       strTorn},
  };
  const std::string strSide = DayFile() + ".torn";
  for (const Case& c : cases) {
    WriteAll(DayFile(), c.strBefore);
    std::filesystem::remove(strSide);
    ASSERT_TRUE(Open()) << c.pszName;
    m_store.CloseFile();
    EXPECT_EQ(Lines(), c.listed) << c.pszName;
    EXPECT_EQ(Count(), c.nCount) << c.pszName;
    const std::string strKept = c.strBefore.substr(0, c.strBefore.size() - c.strSetAside.size());
    EXPECT_EQ(ReadAll(DayFile()), strKept) << c.pszName;
    EXPECT_EQ(std::filesystem::exists(strSide) ? ReadAll(strSide) : "", c.strSetAside) << c.pszName;
    const std::string strNotice = m_store.TakeNotice();
    if (c.strSetAside.empty())
      EXPECT_EQ(strNotice, "") << c.pszName;
    else
      EXPECT_EQ(strNotice, "the end of " + StorePath() +
                               " was a torn record: " + std::to_string(c.strSetAside.size()) +
                               " bytes set aside in " + StorePath() + ".torn")
          << c.pszName;

    ASSERT_TRUE(Append(NumberedFrame(999))) << c.pszName;
    EXPECT_EQ(ReadAll(DayFile()), strKept + NumberedRecords(999, 1000)) << c.pszName;
  }
}

// The frame is dropped, but the lines stored last stay listed while storing fails: a view
// that empties looks as if they were gone.
TEST_F(DailyLogStoreTest, MissingFolderDropsTheFrameAndKeepsTheLastLines) {
  ASSERT_TRUE(Append(NumberedFrame(1)));
  ASSERT_TRUE(Append(NumberedFrame(2)));
  const std::string strMissing = m_dir.File("missing");
  ASSERT_TRUE(m_store.SetFolder(strMissing));

  EXPECT_FALSE(Append(NumberedFrame(3)));
  EXPECT_FALSE(Open());
  EXPECT_EQ(Lines(), NumberedTexts(1, 3));
  EXPECT_EQ(Count(), 2u);
  EXPECT_FALSE(std::filesystem::exists(strMissing));

  // The next frame tries again with a fresh open.
  std::filesystem::create_directory(strMissing);
  ASSERT_TRUE(Append(NumberedFrame(4)));
  EXPECT_EQ(Lines(), std::vector<std::string>{NumberedText(4)});
  EXPECT_EQ(Count(), 1u);
}

#ifndef _WIN32
// Only a regular file takes the day's lines: a link is not followed, and a pipe or a folder
// in the file's place is refused, never reported as stored.
TEST_F(DailyLogStoreTest, RefusesAnythingButARegularFileInTheDayFilesPlace) {
  const std::string strTarget = m_dir.File("elsewhere.CSV");
  const std::string strRecords = NumberedRecords(0, 3);
  struct Case {
    const char* pszName;
    std::function<void()> make;
    const char* pszReason;
  };
  const Case cases[] = {
      {"link to another file", [&] { std::filesystem::create_symlink(strTarget, DayFile()); },
       "it is a symbolic link, not a regular file"},
      {"link to the null device", [&] { std::filesystem::create_symlink("/dev/null", DayFile()); },
       "it is a symbolic link, not a regular file"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(DayFile().c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
      {"folder", [&] { std::filesystem::create_directory(DayFile()); }, "it is a folder"},
  };
  std::vector<std::string> strLastLines;  // a refused file keeps these listed
  for (const Case& c : cases) {
    WriteAll(strTarget, strRecords);
    c.make();
    EXPECT_FALSE(Open()) << c.pszName;
    const CStoreResult stored = Append(NumberedFrame(7));
    EXPECT_FALSE(stored) << c.pszName;
    EXPECT_EQ(stored.Why(), "cannot open " + StorePath() + ": " + c.pszReason) << c.pszName;
    EXPECT_EQ(Lines(), strLastLines) << c.pszName;
    EXPECT_EQ(ReadAll(strTarget), strRecords) << c.pszName;

    std::filesystem::remove(DayFile());
    const CStoreResult again = Append(NumberedFrame(8));
    ASSERT_TRUE(again) << c.pszName;
    EXPECT_EQ(again.Why(), "") << c.pszName;
    EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(8, 9)) << c.pszName;
    std::filesystem::remove(DayFile());
    strLastLines = NumberedTexts(8, 9);
  }
}
#endif

TEST_F(DailyLogStoreTest, EachFailureSaysWhyAndOfWhatKind) {
  using EFailure = EStoreFailure;
  const std::string strPlain = m_dir.File("plain");
  WriteAll(strPlain, "x");
  struct Case {
    const char* pszName;
    std::function<void()> breakIt;
    std::string strWhy;
    EFailure eKind;  // what frames not stored are counted under
  };
  const Case cases[] = {
      {"missing folder", [&] { ASSERT_TRUE(m_store.SetFolder(m_dir.File("missing"))); },
       "cannot store in " + m_dir.File("missing") + kPathSeparator + ": the folder does not exist",
       EFailure::kNoFolder},
#ifndef _WIN32
      {"a file where the folder should be", [&] { ASSERT_TRUE(m_store.SetFolder(strPlain)); },
       "cannot store in " + strPlain + "/: it is not a folder", EFailure::kNoFolder},
#endif
      {"disk full", [&] { m_fileSystem.m_bFailWrite = true; },
       "cannot write " + StorePath() + ": No space left on device", EFailure::kDiskFull},
      {"short write", [&] { m_fileSystem.m_nShortWrite = 10; },
       "cannot write " + StorePath() + ": only 10 of 34 bytes went in", EFailure::kDiskFull},
      // Another program's line makes the store read the file back.
      {"read error",
       [&] {
         std::ofstream(DayFile(), std::ios::binary | std::ios::app) << NumberedRecords(7, 8);
         m_fileSystem.m_bFailRead = true;
       },
       "cannot read " + StorePath() + ": Input/output error", EFailure::kOther},
      {"held by another writer", [&] { m_fileSystem.m_nInUseOpens = -1; },
       "cannot open " + StorePath() + ": it is in use by another program", EFailure::kLocked},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(DayFile());
    ASSERT_TRUE(Append(NumberedFrame(1))) << c.pszName;
    c.breakIt();
    const CStoreResult failed = Append(NumberedFrame(2));
    EXPECT_FALSE(failed) << c.pszName;
    EXPECT_EQ(failed.Why(), c.strWhy) << c.pszName;
    EXPECT_EQ(failed.Kind(), c.eKind) << c.pszName;

    m_fileSystem.m_bFailWrite = m_fileSystem.m_bFailRead = false;
    m_fileSystem.m_nShortWrite = 0;
    m_fileSystem.m_nInUseOpens = 0;
    ASSERT_TRUE(m_store.SetFolder(m_dir.Path()));
    const CStoreResult stored = Append(NumberedFrame(3));
    ASSERT_TRUE(stored) << c.pszName;
    EXPECT_EQ(stored.Why(), "") << c.pszName;
    EXPECT_EQ(stored.Kind(), EFailure::kNone) << c.pszName;
  }
  // A failed sync is a failure of its own kind, whatever the disk said.
  ASSERT_TRUE(Append(NumberedFrame(4)));
  m_fileSystem.m_bFailSync = true;
  const CStoreResult synced = m_store.SyncStored();
  EXPECT_FALSE(synced);
  EXPECT_EQ(synced.Kind(), EFailure::kSyncFailed);
}

// Another logger on the same folder holds the file for a moment: the open waits for it. A file
// held for long makes one open wait, not every open of a pass, until the file is free again.
TEST_F(DailyLogStoreTest, WaitsBrieflyForAnotherWritersLockButNotAtEveryFrame) {
  const std::string strInUse = "cannot open " + StorePath() + ": it is in use by another program";
  struct CStep {
    const char* pszName;
    int nInUseOpens;
    bool bStored;
    int nOpens;
  };
  const CStep steps[] = {
      {"held for three tries", 3, true, 4},
      {"held for long: waits once", -1, false, 1 + CDayFile::kLockWaitSteps},
      {"still held: no wait", -1, false, 1},
      {"still held: still no wait", -1, false, 1},
      {"free again", 0, true, 1},
      {"held for two tries: waits again", 2, true, 3},
  };
  unsigned nStored = 0;
  for (const CStep& step : steps) {
    m_fileSystem.m_nInUseOpens = step.nInUseOpens;
    m_fileSystem.m_nOpens = 0;
    const CStoreResult stored = Append(NumberedFrame(nStored));
    EXPECT_EQ(stored.IsOk(), step.bStored) << step.pszName;
    EXPECT_EQ(m_fileSystem.m_nOpens, step.nOpens) << step.pszName;
    EXPECT_EQ(stored.Why(), step.bStored ? "" : strInUse) << step.pszName;
    if (step.bStored)
      ++nStored;
  }
  EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(0, nStored));
}

// Only what is in the file is listed: a line whose write failed is not shown as stored.
TEST_F(DailyLogStoreTest, FailedWriteNeitherListsNorCountsTheLine) {
  ASSERT_TRUE(Append(NumberedFrame(1)));
  m_fileSystem.m_bFailWrite = true;
  std::string strLine = "untouched";
  EXPECT_FALSE(Append(NumberedFrame(2), &strLine));
  EXPECT_EQ(Lines(), NumberedTexts(1, 2));
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(strLine, "untouched");

  // The file was closed: the next frame reopens it, and the reload forgets the lost line.
  m_fileSystem.m_bFailWrite = false;
  ASSERT_TRUE(Append(NumberedFrame(3)));
  EXPECT_EQ(Lines(), (std::vector<std::string>{NumberedText(1), NumberedText(3)}));
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(1, 2) + NumberedRecords(3, 4));
}

// Each line opens the file, but reads it back only when it is not as the store left it:
// another program's lines, or another file in its place, are read back and listed.
TEST_F(DailyLogStoreTest, ReadsBackOnlyAFileThatIsNotAsTheStoreLeftIt) {
  ASSERT_TRUE(Append(NumberedFrame(1)));
  m_fileSystem.m_bFailRead = true;  // any read back fails the line
  ASSERT_TRUE(Append(NumberedFrame(2))) << "as left: nothing to read back";
  {
    std::ofstream other(DayFile(), std::ios::binary | std::ios::app);
    other << NumberedRecords(50, 51);
  }
  EXPECT_FALSE(Append(NumberedFrame(3))) << "another program's line";
  m_fileSystem.m_bFailRead = false;
  ASSERT_TRUE(Append(NumberedFrame(3)));
  EXPECT_EQ(Lines(), (std::vector<std::string>{NumberedText(1), NumberedText(2), NumberedText(50),
                                               NumberedText(3)}));
  EXPECT_EQ(Count(), 4u);

  // Another file of the same size in its place.
  std::filesystem::rename(DayFile(), DayFile() + ".1");
  WriteAll(DayFile(), NumberedRecords(60, 64));
  m_fileSystem.m_bFailRead = true;
  EXPECT_FALSE(Append(NumberedFrame(4))) << "another file of the same size";
  m_fileSystem.m_bFailRead = false;
  ASSERT_TRUE(Append(NumberedFrame(4)));
  std::vector<std::string> expected = NumberedTexts(60, 64);
  expected.push_back(NumberedText(4));
  EXPECT_EQ(Lines(), expected);
}

// The bytes of a short write that stayed are a torn record: the next record is not built on
// them, and every torn piece is kept, in order, in the side file.
TEST_F(DailyLogStoreTest, ShortWriteIsSetAsideBeforeTheNextRecord) {
  for (const int nFrame : {1, 3}) {
    m_fileSystem.m_nShortWrite = 10;
    EXPECT_FALSE(Append(NumberedFrame(nFrame)));
    m_fileSystem.m_nShortWrite = 0;
    ASSERT_TRUE(Append(NumberedFrame(nFrame + 1)));
  }
  EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(2, 3) + NumberedRecords(4, 5));
  EXPECT_EQ(ReadAll(DayFile() + ".torn"),
            NumberedRecords(1, 2).substr(0, 10) + NumberedRecords(3, 4).substr(0, 10));
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(m_store.GetTornSetAside(), 2u);
}

// The side file is written and synced before the day file is cut: a failure there leaves the
// day file as it was, and stores nothing on top of the torn record.
TEST_F(DailyLogStoreTest, TornEndThatCannotBeSetAsideIsNotBuiltUpon) {
  const std::string strBefore = NumberedRecords(0, 3) + "torn";
  WriteAll(DayFile(), strBefore);
  std::filesystem::create_directory(DayFile() + ".torn");  // no side file can be made
  const CStoreResult stored = Append(NumberedFrame(9));
  EXPECT_FALSE(stored);
  EXPECT_NE(
      stored.Why().find("cannot store in " + StorePath() + ": its torn end cannot be set aside"),
      std::string::npos)
      << stored.Why();
  EXPECT_EQ(ReadAll(DayFile()), strBefore);

  std::filesystem::remove(DayFile() + ".torn");
  m_fileSystem.m_bFailSync = true;
  EXPECT_FALSE(Append(NumberedFrame(9)));
  EXPECT_EQ(ReadAll(DayFile()), strBefore);
}

TEST_F(DailyLogStoreTest, FailedReadKeepsTheCountAndTheLinesReadBefore) {
  WriteAll(DayFile(), NumberedRecords(0, 5));
  m_fileSystem.m_nShortRead = 2 * kRecordSize + 10;
  EXPECT_FALSE(Open());
  EXPECT_EQ(Lines(), NumberedTexts(0, 2));
  EXPECT_EQ(Count(), 5u);
  EXPECT_FALSE(Append(NumberedFrame(9)));

  m_fileSystem.m_nShortRead = 0;
  m_fileSystem.m_bFailRead = true;
  EXPECT_FALSE(Append(NumberedFrame(9)));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(Count(), 5u);
  EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(0, 5));

  // A read that fails part way, with and without odd bytes at the end; nothing is cut.
  m_fileSystem.m_bFailRead = false;
  m_fileSystem.m_nFailReadAfter = 2 * kRecordSize + 10;
  for (const std::string& strTail : {std::string(), std::string("odd")}) {
    WriteAll(DayFile(), NumberedRecords(0, 5) + strTail);
    const CStoreResult opened = Open();
    EXPECT_FALSE(opened) << strTail;
    EXPECT_EQ(Lines(), NumberedTexts(0, 2)) << strTail;
    EXPECT_EQ(Count(), 5u) << strTail;
    EXPECT_EQ(opened.Why(), "cannot read " + StorePath() + ": Input/output error");
    EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(0, 5) + strTail) << strTail;
  }
}

// One sync per file that lines went to since the last call, whichever descriptor wrote them;
// the folder's too when those lines made the file; nothing at all when no line came.
TEST_F(DailyLogStoreTest, SyncStoredSyncsEachFileWrittenOnceAndTheFolderOfANewOne) {
  EXPECT_TRUE(Open());  // makes the file, as the worker's start does
  m_store.CloseFile();
  EXPECT_TRUE(m_store.SyncStored());
  EXPECT_EQ(m_fileSystem.m_nSyncs + m_fileSystem.m_nFolderSyncs, 0);

  m_clock.Set(kLastSecond);
  for (unsigned n = 0; n < 3; ++n)
    ASSERT_TRUE(Append(NumberedFrame(n)));
  EXPECT_EQ(m_fileSystem.m_nSyncs, 0);  // written, not yet synced
  EXPECT_TRUE(m_store.HasUnsynced());
  ASSERT_TRUE(m_store.SyncStored());
  EXPECT_EQ(m_fileSystem.m_nSyncs, 1);
  EXPECT_EQ(m_fileSystem.m_nFolderSyncs, 1);  // the name made by the start-up's open
  EXPECT_FALSE(m_store.HasUnsynced());

  // A pass across midnight: two files, and the new one's name.
  ASSERT_TRUE(Append(NumberedFrame(3)));
  m_clock.Set(kMidnight);
  ASSERT_TRUE(Append(NumberedFrame(4)));
  ASSERT_TRUE(m_store.SyncStored());
  EXPECT_EQ(m_fileSystem.m_nSyncs, 3);
  EXPECT_EQ(m_fileSystem.m_nFolderSyncs, 2);

  EXPECT_TRUE(m_store.SyncStored());  // an idle pass touches nothing
  EXPECT_EQ(m_fileSystem.m_nSyncs, 3);
  EXPECT_EQ(m_fileSystem.m_nFolderSyncs, 2);
}

// A failed sync is told once, for the lines it covered, and never tried again: the bytes may
// be gone from the cache, and a second sync would report them safe.
TEST_F(DailyLogStoreTest, FailedSyncIsToldAndNeverRetried) {
  const struct {
    const char* pszName;
    bool bFailFile;
    bool bFailFolder;
    std::string strWhy;
  } cases[] = {
      {"file", true, false, "cannot store in " + StorePath() + ": sync failed: Input/output error"},
      {"folder", false, true,
       "cannot store in " + m_dir.Path() + kPathSeparator + ": sync failed: Input/output error"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(DayFile());
    ASSERT_TRUE(Append(NumberedFrame(1))) << c.pszName;
    m_fileSystem.m_bFailSync = c.bFailFile;
    m_fileSystem.m_bFailFolderSync = c.bFailFolder;
    const int nSyncs = m_fileSystem.m_nSyncs + m_fileSystem.m_nFolderSyncs;
    const CStoreResult synced = m_store.SyncStored();
    EXPECT_FALSE(synced) << c.pszName;
    EXPECT_EQ(synced.Why(), c.strWhy) << c.pszName;
    EXPECT_TRUE(synced.IsWriteFailure()) << c.pszName;
    m_fileSystem.m_bFailSync = m_fileSystem.m_bFailFolderSync = false;
    EXPECT_TRUE(m_store.SyncStored()) << c.pszName;
    EXPECT_EQ(m_fileSystem.m_nSyncs + m_fileSystem.m_nFolderSyncs, nSyncs + 2) << c.pszName;
  }
}

// Today's file taken away between lines (logrotate, a user tidying up) is made anew, and the
// store says so once.
TEST_F(DailyLogStoreTest, TellsWhenTodaysFileWasGoneAndStartedAnew) {
  ASSERT_TRUE(Append(NumberedFrame(1)));
  EXPECT_EQ(m_store.TakeNotice(), "");
  std::filesystem::rename(DayFile(), DayFile() + ".1");
  ASSERT_TRUE(Append(NumberedFrame(2)));
  EXPECT_EQ(m_store.TakeNotice(), StorePath() + " was moved or deleted; a new one was started");
  ASSERT_TRUE(Append(NumberedFrame(3)));
  EXPECT_EQ(m_store.TakeNotice(), "");
  EXPECT_EQ(ReadAll(DayFile()), NumberedRecords(2, 4));
}

TEST_F(DailyLogStoreTest, MidnightStartsTheNewDayFile) {
  m_clock.Set(kLastSecond);
  ASSERT_TRUE(Append(NumberedFrame(1)));
  ASSERT_TRUE(Append(NumberedFrame(2)));
  m_clock.Set(kMidnight);
  std::string strLine;
  ASSERT_TRUE(Append(NumberedFrame(3), &strLine));
  EXPECT_EQ(strLine, "2024/07/10,00:00:00,0,00,00,0,03");
  EXPECT_EQ(Lines(), std::vector<std::string>{strLine});
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(ReadAll(m_dir.File("20240710.CSV")), strLine + "\r\n");
  EXPECT_EQ(ReadAll(DayFile()).size(), 2 * kRecordSize);
}

TEST_F(DailyLogStoreTest, LineLandsInTheFileOfTheDateItCarries) {
  // One reading before midnight, every later one after it.
  m_clock.Set(kMidnight);
  m_clock.Queue(kLastSecond);
  const int nReadsBefore = m_clock.Reads();
  std::string strLine;
  ASSERT_TRUE(Append(NumberedFrame(1), &strLine));
  EXPECT_EQ(m_clock.Reads() - nReadsBefore, 1);
  EXPECT_EQ(ReadAll(DayFile()), strLine + "\r\n");
  EXPECT_EQ(strLine.substr(0, 19), "2024/07/09,23:59:59");
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("20240710.CSV")));

  // A file left open before midnight does not take a line made after it.
  m_clock.Set(kLastSecond);
  ASSERT_TRUE(Open());
  m_clock.Set(kMidnight);
  ASSERT_TRUE(Append(NumberedFrame(2), &strLine));
  EXPECT_EQ(ReadAll(m_dir.File("20240710.CSV")), strLine + "\r\n");
  EXPECT_EQ(ReadAll(DayFile()).size(), kRecordSize);
}

TEST_F(DailyLogStoreTest, GetRecentLinesGivesTheNewestN) {
  WriteAll(DayFile(), NumberedRecords(0, 100));
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Append(NumberedFrame(100)));  // the last 100 of 101 records listed
  struct Case {
    unsigned n;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, {}},
      {30, NumberedTexts(71, 101)},  // lines 72 to 101
      {100, NumberedTexts(1, 101)},
      {5000, NumberedTexts(1, 101)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> out = {"stale"};
    unsigned nTotal = 0;
    EXPECT_TRUE(m_recent.Get(c.n, out, nTotal)) << "n=" << c.n;
    EXPECT_EQ(out, c.expected) << "n=" << c.n;
    EXPECT_EQ(nTotal, 101u) << "n=" << c.n;
  }
}

TEST_F(DailyLogStoreTest, FrameBytesThatLookLikeLineEndsReloadAsOneLine) {
  SerialFrame frame;
  const unsigned char abFrame[kFrameSize] = {'\r', '\n', ',', '\r', '\n', ',', 0x80, 0xFF, 0};
  std::copy(std::begin(abFrame), std::end(abFrame), frame.abBytes.begin());
  std::string strLine;
  ASSERT_TRUE(Append(frame, &strLine));
  m_store.CloseFile();
  CDayTail tail = ReadBack();
  EXPECT_EQ(tail.lines, std::vector<std::string>{strLine});
  EXPECT_EQ(tail.nRecords, 1u);

  frame.abBytes[2] = 0;  // a NUL ends the listed line but not the record
  ASSERT_TRUE(Append(frame, &strLine));
  EXPECT_EQ(strLine.size(), 23u);
  m_store.CloseFile();
  tail = ReadBack();
  ASSERT_EQ(tail.lines.size(), 2u);
  EXPECT_EQ(tail.lines[1], strLine);
  EXPECT_EQ(ReadAll(DayFile()).size(), 2 * kRecordSize);
}

// A paint on another thread reads while the worker stores lines.
TEST_F(DailyLogStoreTest, ReaderSeesWholeOrderedListsWhileFramesArrive) {
  WriteAll(DayFile(), NumberedRecords(0, 150));
  ASSERT_TRUE(Open());
  m_store.CloseFile();

  std::atomic<bool> bStop{false};
  std::atomic<int> nSnapshots{0};
  std::thread reader([&] {
    std::vector<std::string> lines;
    unsigned nTotal = 0;
    while (!bStop.load()) {
      EXPECT_TRUE(m_recent.Get(40, lines, nTotal));
      EXPECT_LE(lines.size(), 40u);
      EXPECT_GE(nTotal, 150u);
      for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_LT(lines[i - 1], lines[i]) << "snapshot " << nSnapshots.load();
      }
      ++nSnapshots;
    }
  });
  ASSERT_TRUE(WaitFor([&] { return nSnapshots.load() > 0; }));
  for (unsigned i = 150; i < 450; ++i)
    ASSERT_TRUE(Append(NumberedFrame(i)));
  bStop = true;
  reader.join();
  EXPECT_EQ(Count(), 450u);
  EXPECT_EQ(Lines(), NumberedTexts(350, 450));
}

}  // namespace
