#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "forward/CDayFileOutbox.h"
#include "forward/CForwardCursor.h"
#include "tests/support/CTempDir.h"

namespace {

constexpr std::uint64_t kRecord = 34;

// n records of a day file, each naming its day and number: "2026/12/16,00:00:01,..."
void WriteDay(const std::string& strPath, const char* pszDate, int nRecords,
              const std::string& strTail = {}) {
  std::ofstream out(strPath, std::ios::binary | std::ios::app);
  for (int n = 1; n <= nRecords; ++n) {
    char szRecord[40];
    std::snprintf(szRecord, sizeof szRecord, "%s,00:00:%02d,1,23,45,6,78\r\n", pszDate, n);
    out << szRecord;
  }
  out << strTail;
}

// What the outbox gives until it runs dry, as "<file>#<record>".
std::vector<std::string> Drain(CDayFileOutbox& outbox) {
  std::vector<std::string> taken;
  CDayFileOutbox::CRecord record;
  while (outbox.Next(record)) {
    EXPECT_EQ(record.strBytes.size(), 32u);
    taken.push_back(record.strName + "#" + std::to_string(record.nRecord));
  }
  return taken;
}

class DayFileOutboxTest : public testing::Test {
 protected:
  DayFileOutboxTest() {
    WriteDay(m_dir.File("20261216.CSV"), "2026/12/16", 3);
    // A crash cut the last record of the 17th short.
    WriteDay(m_dir.File("20261217.CSV"), "2026/12/17", 2, "2026/12/17,00:0");
    WriteDay(m_dir.File("CC20261217.CSV"), "2026/12/17", 1);
    WriteDay(m_dir.File("20261218.CSV"), "2026/12/18", 5);
    WriteDay(m_dir.File("20261219.CSV"), "2026/12/19", 1);  // a clock that ran ahead once
    std::ofstream(m_dir.File("notes.txt")) << "not a day file\n";
    std::ofstream(m_dir.File("20261215.CSV.seal")) << "not a day file either\n";
    // A FIFO under a day file's name is passed over, never waited on.
    EXPECT_EQ(mkfifo(m_dir.File("CC20261216.CSV").c_str(), 0644), 0);
  }

  CTempDir m_dir;
};

TEST_F(DayFileOutboxTest, GivesTheStoredRecordsAfterThePositionDayByDay) {
  CDayFileOutbox outbox;
  // Of today's file only what the last pass put on the disk.
  outbox.SetMark(CStoredMark{m_dir.File("20261218.CSV"), 3 * kRecord});
  outbox.Rewind(CForwardPosition{m_dir.File("20261216.CSV"), 1});
  EXPECT_EQ(outbox.CountAfter(CForwardPosition{m_dir.File("20261216.CSV"), 1}), 2u + 2 + 1 + 3);
  EXPECT_EQ(Drain(outbox),
            (std::vector<std::string>{"20261216.CSV#2", "20261216.CSV#3", "20261217.CSV#1",
                                      "20261217.CSV#2", "CC20261217.CSV#1", "20261218.CSV#1",
                                      "20261218.CSV#2", "20261218.CSV#3"}));
  // The next pass.
  outbox.SetMark(CStoredMark{m_dir.File("20261218.CSV"), 5 * kRecord});
  EXPECT_EQ(Drain(outbox), (std::vector<std::string>{"20261218.CSV#4", "20261218.CSV#5"}));
  EXPECT_EQ(outbox.ReadPosition(), (CForwardPosition{m_dir.File("20261218.CSV"), 5}));
  // Back to a cursor: what came after it is given again.
  outbox.Rewind(CForwardPosition{m_dir.File("20261218.CSV"), 3});
  EXPECT_EQ(Drain(outbox), (std::vector<std::string>{"20261218.CSV#4", "20261218.CSV#5"}));
}

TEST_F(DayFileOutboxTest, StartsWithTheStoresFileWithoutACursorOrAfterTheFolderChanged) {
  CTempDir other;
  for (const CForwardPosition& position :
       {CForwardPosition{}, CForwardPosition{other.File("20261216.CSV"), 1}}) {
    CDayFileOutbox outbox;
    outbox.Rewind(position);
    EXPECT_TRUE(Drain(outbox).empty());  // nothing is known before the store's first mark
    outbox.SetMark(CStoredMark{m_dir.File("20261218.CSV"), 2 * kRecord});
    EXPECT_FALSE(outbox.IsInStoreFolder(position));
    EXPECT_EQ(Drain(outbox), (std::vector<std::string>{"20261218.CSV#1", "20261218.CSV#2"}));
  }
}

TEST_F(DayFileOutboxTest, AFileThatAnotherProgramGrewIsReadToItsLastWholeRecord) {
  // No size in the mark: the store could not tell.
  CDayFileOutbox outbox;
  outbox.SetMark(CStoredMark{m_dir.File("20261217.CSV"), std::nullopt});
  outbox.Rewind(CForwardPosition{m_dir.File("20261217.CSV"), 0});
  EXPECT_EQ(Drain(outbox), (std::vector<std::string>{"20261217.CSV#1", "20261217.CSV#2"}));
}

TEST(ForwardCursorTest, KeepsThePositionAcrossARestartAndTellsADamagedFile) {
  CTempDir dir;
  const CForwardCursor cursor(dir.File("mqtt.cursor"));
  CForwardPosition position;
  bool bMissing = false;
  std::string strWhy;
  EXPECT_FALSE(cursor.Load(position, bMissing, strWhy));
  EXPECT_TRUE(bMissing);
  const CForwardPosition saved{"/data/lab 2/20261218.CSV", 384000};
  ASSERT_TRUE(cursor.Save(saved, strWhy)) << strWhy;
  ASSERT_TRUE(cursor.Load(position, bMissing, strWhy)) << strWhy;
  EXPECT_EQ(position, saved);
  for (const char* pszDamaged : {"", "12\n", "x /data/20261218.CSV\n", "12 /data/20261218.CSV"}) {
    std::ofstream(dir.File("mqtt.cursor"), std::ios::trunc) << pszDamaged;
    EXPECT_FALSE(cursor.Load(position, bMissing, strWhy)) << pszDamaged;
    EXPECT_FALSE(bMissing);
    EXPECT_NE(strWhy.find("damaged"), std::string::npos) << strWhy;
  }
}

}  // namespace
