#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logstore/CDailyLogStore.h"
#include "logstore/LogLine.h"
#include "platform/FileSystem.h"
#include "seal/Base64.h"
#include "seal/CSealKey.h"
#include "seal/CSealVerifier.h"
#include "seal/Minisig.h"
#include "seal/SealFormat.h"
#include "tests/support/CFakeClock.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

constexpr std::size_t kRecord = 34;
const CLocalTime kStart{2026, 12, 16, 10, 0, 0};

SerialFrame NumberedFrame(unsigned nNumber) {
  char szDigits[16];
  std::snprintf(szDigits, sizeof szDigits, "%08u", nNumber);
  SerialFrame frame;
  for (std::size_t i = 0; i < 8; ++i)
    frame.abBytes[i] = static_cast<unsigned char>(szDigits[i]);
  return frame;
}

CLocalTime Plus(CLocalTime t, int nSeconds) {
  t.nSecond += nSeconds;
  t.nMinute += t.nSecond / 60;
  t.nSecond %= 60;
  t.nHour += t.nMinute / 60;
  t.nMinute %= 60;
  return t;
}

// The offsets of the seal's checkpoints, walked entry by entry.
std::vector<std::size_t> CheckpointOffsets(const std::string& seal) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = seal::kHeaderSize; at < seal.size();) {
    if (seal[at] == seal::kCheckpointTag) {
      offsets.push_back(at);
      at += seal::kCheckpointSize;
    } else {
      at += seal::kRecordEntrySize;
    }
  }
  return offsets;
}

// A store that seals lines into a folder of its own, with a clock the test moves.
class CSealedRun {
 public:
  CSealedRun(const std::string& strFolder, const std::string& strKeyFolder,
             const CLocalTime& start = kStart)
      : m_now(start),
        m_clock(start),
        m_pFileSystem(CreateFileSystem()),
        m_store(*m_pFileSystem, m_clock) {
    std::string strWhy;
    m_pKey = CSealKey::LoadOrCreate(strKeyFolder, strWhy);
    EXPECT_TRUE(m_pKey) << strWhy;
    EXPECT_TRUE(m_store.SetFolder(strFolder));
    m_store.SetSealKey(m_pKey);
  }
  // nLines lines, one second apart.
  void Store(unsigned nFirst, unsigned nLines) {
    for (unsigned i = 0; i < nLines; ++i) {
      m_now = Plus(m_now, 1);
      m_clock.Set(m_now);
      const CStoreResult stored = m_store.AppendFrame(NumberedFrame(nFirst + i));
      ASSERT_TRUE(stored) << stored.Why();
    }
    const CStoreResult synced = m_store.SyncStored();
    ASSERT_TRUE(synced) << synced.Why();
  }
  void Advance(int nSeconds) { m_now = Plus(m_now, nSeconds); }
  // The clock stepped to t (back, say) before the next line.
  void StepClock(const CLocalTime& t) { m_now = t; }
  void Close() { m_store.CloseSeal(); }
  CFakeClock& Clock() { return m_clock; }
  CDailyLogStore& Store() { return m_store; }
  const CSealKey& Key() const { return *m_pKey; }
  std::string DayFile() const { return m_store.GetFilePath(); }

 private:
  CLocalTime m_now;
  CFakeClock m_clock;
  std::unique_ptr<CFileSystem> m_pFileSystem;
  CDailyLogStore m_store;
  std::shared_ptr<const CSealKey> m_pKey;
};

class SealTest : public ::testing::Test {
 protected:
  std::string KeyFolder() const { return m_keys.Path() + kPathSeparator; }
  CTempDir m_keys;
  CTempDir m_dir;
};

TEST_F(SealTest, KeyIsMadeOnceAndItsPublicHalfReadsBack) {
  std::string strWhy;
  const auto pFirst = CSealKey::LoadOrCreate(KeyFolder(), strWhy);
  ASSERT_TRUE(pFirst) << strWhy;
  const auto pAgain = CSealKey::LoadOrCreate(KeyFolder(), strWhy);
  ASSERT_TRUE(pAgain) << strWhy;
  EXPECT_EQ(pFirst->KeyId(), pAgain->KeyId());
  EXPECT_TRUE(pAgain->CanSign());

  const std::string strPublic = ReadFileText(m_keys.File(CSealKey::kPublicFile));
  EXPECT_EQ(strPublic, pFirst->PublicKeyText());
  EXPECT_EQ(strPublic.rfind("untrusted comment: minisign public key " + pFirst->KeyIdText(), 0),
            0u);
  const auto pPublic = CSealKey::FromPublicFileOrText(m_keys.File(CSealKey::kPublicFile), strWhy);
  ASSERT_TRUE(pPublic) << strWhy;
  EXPECT_EQ(pPublic->KeyId(), pFirst->KeyId());
  EXPECT_FALSE(pPublic->CanSign());
  // The base64 line alone, as minisign's -P takes it.
  const std::string strLine = strPublic.substr(strPublic.find('\n') + 1);
  EXPECT_TRUE(CSealKey::FromPublicFileOrText(strLine.substr(0, strLine.size() - 1), strWhy));

  CEd25519Signature signature{};
  ASSERT_TRUE(pFirst->Sign("a line", signature, strWhy)) << strWhy;
  EXPECT_TRUE(pPublic->Verify("a line", signature));
  EXPECT_FALSE(pPublic->Verify("a line!", signature));
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(m_keys.File(CSealKey::kSecretFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

#ifndef _WIN32
// A secret key that others could read is made the owner's again and told; the public key
// follows the secret one when that is replaced.
TEST_F(SealTest, KeyFilesAreKeptPrivateAndInStep) {
  std::string strWhy;
  ASSERT_TRUE(CSealKey::LoadOrCreate(KeyFolder(), strWhy)) << strWhy;
  const std::string strSecret = m_keys.File(CSealKey::kSecretFile);
  ASSERT_EQ(::chmod(strSecret.c_str(), 0644), 0);
  std::string strNotice;
  ASSERT_TRUE(CSealKey::LoadOrCreate(KeyFolder(), strWhy, &strNotice)) << strWhy;
  EXPECT_NE(strNotice.find("could be read by others (mode 0644)"), std::string::npos) << strNotice;
  struct stat info {};
  ASSERT_EQ(::stat(strSecret.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  CTempDir other;
  const auto pOther = CSealKey::LoadOrCreate(other.Path() + kPathSeparator, strWhy);
  ASSERT_TRUE(pOther) << strWhy;
  std::filesystem::copy_file(other.File(CSealKey::kSecretFile), strSecret,
                             std::filesystem::copy_options::overwrite_existing);
  const auto pReplaced = CSealKey::LoadOrCreate(KeyFolder(), strWhy);
  ASSERT_TRUE(pReplaced) << strWhy;
  EXPECT_EQ(pReplaced->KeyId(), pOther->KeyId());
  EXPECT_EQ(ReadFileText(m_keys.File(CSealKey::kPublicFile)), pOther->PublicKeyText());
}
#endif

TEST_F(SealTest, DamagedSecretKeyIsRefusedNotReplaced) {
  std::string strWhy;
  ASSERT_TRUE(CSealKey::LoadOrCreate(KeyFolder(), strWhy)) << strWhy;
  std::string strText = ReadFileText(m_keys.File(CSealKey::kSecretFile));
  strText[strText.size() - 10] = strText[strText.size() - 10] == 'A' ? 'B' : 'A';
  WriteFileText(m_keys.File(CSealKey::kSecretFile), strText);
  EXPECT_FALSE(CSealKey::LoadOrCreate(KeyFolder(), strWhy));
  EXPECT_NE(strWhy.find("seal.key"), std::string::npos) << strWhy;
  EXPECT_EQ(ReadFileText(m_keys.File(CSealKey::kSecretFile)), strText);
}

// One run of 50 lines with a checkpoint by time after line 20, closed at the stop; then each
// case changes a copy of its files the way the case says, and the check must name it.
TEST_F(SealTest, VerifyNamesEachChange) {
  constexpr unsigned kLines = 50;
  CTempDir run;
  CSealedRun sealed(run.Path(), KeyFolder());
  sealed.Store(0, 20);
  sealed.Advance(200);  // past the minute: the 21st line brings a checkpoint
  sealed.Store(20, kLines - 20);
  sealed.Close();
  const std::string strDay = ReadFileText(sealed.DayFile());
  const std::string strSeal = ReadFileText(sealed.DayFile() + ".seal");
  ASSERT_EQ(strDay.size(), kLines * kRecord);
  const std::vector<std::size_t> checkpoints = CheckpointOffsets(strSeal);
  ASSERT_EQ(checkpoints.size(), 2u);  // the one by time, and the final one at the stop
  EXPECT_EQ(checkpoints.back() + seal::kCheckpointSize, strSeal.size());

  // The same lines sealed by another logger's key.
  CTempDir otherKeys;
  CTempDir otherRun;
  CSealedRun other(otherRun.Path(), otherKeys.Path() + kPathSeparator);
  other.Store(0, kLines);
  other.Close();
  const std::string strOtherSeal = ReadFileText(other.DayFile() + ".seal");

  // The same lines in a day that the logger closed at its first pass after midnight.
  CTempDir dayEndRun;
  CSealedRun dayEnd(dayEndRun.Path(), KeyFolder(), CLocalTime{2026, 12, 16, 23, 0, 0});
  dayEnd.Store(0, kLines);
  const std::string strDayEndFile = dayEnd.DayFile();
  dayEnd.Clock().Set(CLocalTime{2026, 12, 17, 0, 0, 1});
  ASSERT_TRUE(dayEnd.Store().OpenToday());
  dayEnd.Store().CloseFile();
  const std::string strDayEndDay = ReadFileText(strDayEndFile);
  const std::string strDayEndSeal = ReadFileText(strDayEndFile + ".seal");
  const std::string strMinisig = ReadFileText(sealed.DayFile() + ".minisig");

  const auto record = [&](unsigned n) { return strDay.substr((n - 1) * kRecord, kRecord); };
  const std::string strForeign = "2026/12/16,11:00:00,x,yy,zz,w,vv\r\n";
  struct Case {
    const char* pszName;
    std::string strDay;
    std::string strSeal;
    ESealVerdict eVerdict;
    const char* pszText;
    std::string strMinisig = {};  // none when empty
  };
  std::string strFlipped = strDay;
  strFlipped[6 * kRecord + 25] ^= 0x01;
  std::string strSwapped =
      strDay.substr(0, 9 * kRecord) + record(11) + record(10) + strDay.substr(11 * kRecord);
  std::string strReplayed = strSeal.substr(0, checkpoints.back()) +
                            strSeal.substr(checkpoints.front(), seal::kCheckpointSize);
  std::string strUnsigned = strSeal.substr(0, checkpoints.back());
  std::string strForged = strSeal;
  strForged[checkpoints.back() + 16] ^= 0x01;  // the final checkpoint's time
  // Record 7 changed, and its entry in the seal made to fit it again.
  std::string strRewritten = strSeal;
  {
    seal::CRecordHash hash{};
    seal::HashRecord(6 * kRecord, strFlipped.data() + 6 * kRecord, kRecord, hash);
    seal::EncodeRecordEntry(6 * kRecord, hash,
                            strRewritten.data() + seal::kHeaderSize + 6 * seal::kRecordEntrySize);
  }
  const Case cases[] = {
      {"untouched", strDay, strSeal, ESealVerdict::kIntact, "intact: 50 records sealed"},
      {"one byte flipped", strFlipped, strSeal, ESealVerdict::kAltered,
       "record 7 (byte 204) differs"},
      {"line inserted", strDay.substr(0, 9 * kRecord) + strForeign + strDay.substr(9 * kRecord),
       strSeal, ESealVerdict::kAltered,
       "1 line (34 bytes) inserted at byte 306, before sealed "
       "record 10"},
      {"line deleted", strDay.substr(0, 9 * kRecord) + strDay.substr(10 * kRecord), strSeal,
       ESealVerdict::kAltered, "record 10 (byte 306) was removed"},
      {"two lines swapped", strSwapped, strSeal, ESealVerdict::kAltered,
       "records 10 and 11 (bytes 306 and 340) were swapped"},
      {"file cut", strDay.substr(0, 1000), strSeal, ESealVerdict::kAltered,
       "cut off at byte 1000: sealed records 30 to 50 are missing"},
      {"record and its entry recomputed", strFlipped, strRewritten, ESealVerdict::kAltered,
       "the records before the checkpoint after record 21 do not match it (the seal was "
       "rewritten)"},
      {"foreign line appended after a stop", strDay + strForeign, strSeal, ESealVerdict::kWarning,
       "1 line at the end (from byte 1700) are not sealed (stored after the sealing logger "
       "stopped"},
      {"foreign line appended after the day's end", strDayEndDay + strForeign, strDayEndSeal,
       ESealVerdict::kAltered,
       "1 line (34 bytes) added after the seal closed the day at byte 1700"},
      {"seal of another key", strDay, strOtherSeal, ESealVerdict::kCannotCheck,
       "cannot check with this key (sealed by key "},
      {"day and seal cut back to a checkpoint", strDay.substr(0, 21 * kRecord),
       strSeal.substr(0, checkpoints.front() + seal::kCheckpointSize), ESealVerdict::kAltered,
       "cut back: the day signature (.minisig) vouches for 1700 bytes, the file has 714",
       strMinisig},
      {"untouched, with its day signature", strDay, strSeal, ESealVerdict::kIntact,
       "intact: 50 records sealed", strMinisig},
      {"old checkpoint replayed", strDay, strReplayed, ESealVerdict::kAltered,
       "the checkpoint after record 50 is a replayed one (signed for 21 records"},
      {"checkpoint forged", strDay, strForged, ESealVerdict::kAltered,
       "the checkpoint after record 50 has a bad signature"},
      {"last checkpoint missing", strDay, strUnsigned, ESealVerdict::kWarning,
       "21 records sealed, last checkpoint 2026-12-16 10:03:41; 29 records after the last "
       "checkpoint are not sealed yet"},
      {"no seal", strDay, "", ESealVerdict::kCannotCheck, "no seal"},
  };
  for (const Case& c : cases) {
    CTempDir caseDir;
    const std::string strFile = caseDir.File("20261216.CSV");
    WriteFileText(strFile, c.strDay);
    if (!c.strSeal.empty())
      WriteFileText(strFile + ".seal", c.strSeal);
    if (!c.strMinisig.empty())
      WriteFileText(strFile + ".minisig", c.strMinisig);
    const CSealCheck check = VerifySeal(strFile, sealed.Key());
    EXPECT_EQ(check.eVerdict, c.eVerdict) << c.pszName << ": " << check.strText;
    EXPECT_NE(check.strText.find(c.pszText), std::string::npos)
        << c.pszName << ": " << check.strText;
  }
  const CSealCheck folder = VerifySeal(run.Path(), sealed.Key());
  EXPECT_EQ(folder.eVerdict, ESealVerdict::kCannotCheck) << folder.strText;
}

// The clock steps back while a day is sealed: at the end of summer time (02:59 to 02:00) with a
// checkpoint before and after, and set back across midnight between two runs, after the day
// was closed. Nothing was changed: told by the logger, a warning of the check, never altered.
TEST_F(SealTest, ClockStepsAreWarningsNotAlterations) {
  {
    CSealedRun sealed(m_dir.Path(), KeyFolder(), CLocalTime{2026, 10, 25, 2, 57, 0});
    sealed.Store(0, 10);
    sealed.Advance(70);  // a checkpoint by time at 02:58:21
    sealed.Store(10, 10);
    EXPECT_EQ(sealed.Store().TakeNotice(), "");
    sealed.StepClock(CLocalTime{2026, 10, 25, 2, 0, 0});
    sealed.Store(20, 10);
    EXPECT_NE(sealed.Store().TakeNotice().find("the clock went back from 2026-10-25 02:58:30 to "
                                               "2026-10-25 02:00:01"),
              std::string::npos);
    sealed.Advance(70);  // and one after the step
    sealed.Store(30, 10);
    sealed.Close();
    const CSealCheck check = VerifySeal(sealed.DayFile(), sealed.Key());
    EXPECT_EQ(check.eVerdict, ESealVerdict::kWarning) << check.strText;
    EXPECT_NE(check.strText.find("40 records sealed"), std::string::npos) << check.strText;
    EXPECT_NE(check.strText.find("the clock went back at the checkpoint after record 31 (from "
                                 "2026-10-25 02:58:21 to 2026-10-25 02:01:21)"),
              std::string::npos)
        << check.strText;
  }
  std::string strDayFile;
  {
    CSealedRun first(m_dir.Path(), KeyFolder(), CLocalTime{2026, 12, 16, 23, 59, 0});
    first.Store(0, 5);
    strDayFile = first.DayFile();
    first.Clock().Set(CLocalTime{2026, 12, 17, 0, 0, 5});
    ASSERT_TRUE(first.Store().OpenToday());  // the day is closed at 00:00:05
    first.Store().CloseFile();
    first.Close();
  }
  CSealedRun second(m_dir.Path(), KeyFolder(), CLocalTime{2026, 12, 16, 23, 59, 30});
  second.Store(5, 5);
  EXPECT_NE(second.Store().TakeNotice().find("is behind the last checkpoint of " + strDayFile),
            std::string::npos);
  second.Close();
  const CSealCheck check = VerifySeal(strDayFile, second.Key());
  EXPECT_EQ(check.eVerdict, ESealVerdict::kWarning) << check.strText;
  EXPECT_NE(check.strText.find("10 records sealed"), std::string::npos) << check.strText;
  EXPECT_NE(check.strText.find("the clock went back"), std::string::npos) << check.strText;
}

// A record changed, its seal and signature deleted, the logger started again: the lines it
// finds are told, its day signature says they are not sealed, and the check never says intact.
TEST_F(SealTest, LinesNoSealCoversAreToldAndNeverIntact) {
  std::string strDayFile;
  {
    CSealedRun first(m_dir.Path(), KeyFolder());
    first.Store(0, 5);
    first.Close();
    strDayFile = first.DayFile();
  }
  std::string strDay = ReadFileText(strDayFile);
  strDay[2 * kRecord + 25] ^= 0x01;
  WriteFileText(strDayFile, strDay);
  std::filesystem::remove(strDayFile + ".seal");
  std::filesystem::remove(strDayFile + ".minisig");

  CSealedRun second(m_dir.Path(), KeyFolder(), Plus(kStart, 10));
  second.Store(5, 3);
  EXPECT_NE(second.Store().TakeNotice().find(strDayFile + " has 5 lines that no seal covers"),
            std::string::npos);
  second.Close();
  const CSealCheck check = VerifySeal(strDayFile, second.Key());
  EXPECT_EQ(check.eVerdict, ESealVerdict::kWarning) << check.strText;
  EXPECT_NE(check.strText.find("5 lines (170 bytes) before or between the sealed records are "
                               "not sealed"),
            std::string::npos)
      << check.strText;
  EXPECT_NE(ReadFileText(strDayFile + ".minisig")
                .find(", 272 bytes: 3 records sealed by key " + second.Key().KeyIdText() +
                      ", 170 bytes not sealed by it, "),
            std::string::npos);
}

// What happens to the files under a logger that seals them is told at its next line: a seal
// removed, a seal put back as an older copy, a day file replaced by a shorter one.
TEST_F(SealTest, FilesReplacedUnderTheSealAreTold) {
  const auto shorterDay = [](const std::string& strDayFile, const std::string&) {
    WriteFileText(strDayFile + ".copy", ReadFileText(strDayFile).substr(0, 3 * kRecord));
    std::filesystem::rename(strDayFile + ".copy", strDayFile);
  };
  struct Case {
    const char* pszName;
    std::function<void(const std::string&, const std::string&)> change;
    const char* pszNotice;
  };
  std::vector<Case> cases = {
      {"day file replaced", shorterDay, " was replaced or cut under its seal: it has 102 bytes"},
  };
#ifndef _WIN32
  // Windows refuses to remove or replace a seal that the logger holds open.
  const auto removeSeal = [](const std::string& strDayFile, const std::string&) {
    std::filesystem::remove(strDayFile + ".seal");
  };
  const auto olderSeal = [](const std::string& strDayFile, const std::string& strOlderSeal) {
    WriteFileText(strDayFile + ".seal.copy", strOlderSeal);
    std::filesystem::rename(strDayFile + ".seal.copy", strDayFile + ".seal");
  };
  cases.push_back({"seal removed", removeSeal, ".seal was removed while it was in use"});
  cases.push_back({"older seal put back", olderSeal, ".seal was replaced while it was in use"});
#endif
  for (const Case& c : cases) {
    CTempDir dir;
    CSealedRun sealed(dir.Path(), KeyFolder());
    sealed.Store(0, 5);
    const std::string strOlderSeal = ReadFileText(sealed.DayFile() + ".seal");
    sealed.Store(5, 5);
    EXPECT_EQ(sealed.Store().TakeNotice(), "") << c.pszName;
    c.change(sealed.DayFile(), strOlderSeal);
    sealed.Store(10, 1);
    EXPECT_NE(sealed.Store().TakeNotice().find(c.pszNotice), std::string::npos) << c.pszName;
  }
}

TEST_F(SealTest, SealGoesOnAfterARestartAndACrash) {
  std::string strDayFile;
  {
    CSealedRun first(m_dir.Path(), KeyFolder());
    first.Store(0, 5);
    first.Close();
    strDayFile = first.DayFile();
  }
  {
    // No close: a crash leaves records sealed without a checkpoint after them.
    CSealedRun second(m_dir.Path(), KeyFolder(), Plus(kStart, 10));
    second.Store(5, 5);
  }
  // A cut-off entry at the seal's end, as a crash in the middle of its write leaves it.
  WriteFileText(strDayFile + ".seal", ReadFileText(strDayFile + ".seal") + "R\x01\x02");
  {
    CSealedRun third(m_dir.Path(), KeyFolder(), Plus(kStart, 20));
    EXPECT_EQ(third.Store().TakeNotice(), "");
    third.Store(10, 5);
    third.Close();
    const CSealCheck check = VerifySeal(strDayFile, third.Key());
    EXPECT_EQ(check.eVerdict, ESealVerdict::kIntact) << check.strText;
    EXPECT_NE(check.strText.find("intact: 15 records sealed"), std::string::npos) << check.strText;
  }
}

TEST_F(SealTest, AlteredSealIsKeptAndNotSealedFurther) {
  CSealedRun first(m_dir.Path(), KeyFolder());
  first.Store(0, 5);
  first.Close();
  const std::string strDayFile = first.DayFile();
  std::string strDay = ReadFileText(strDayFile);
  strDay[40] ^= 0x01;
  WriteFileText(strDayFile, strDay);
  const std::string strSeal = ReadFileText(strDayFile + ".seal");

  CSealedRun second(m_dir.Path(), KeyFolder(), Plus(kStart, 10));
  second.Store(5, 2);
  EXPECT_NE(second.Store().TakeNotice().find("does not fit it"), std::string::npos);
  second.Close();
  EXPECT_EQ(ReadFileText(strDayFile + ".seal"), strSeal);   // the evidence stays as it was
  EXPECT_EQ(ReadFileText(strDayFile).size(), 7 * kRecord);  // and the lines are stored
}

TEST_F(SealTest, CheckpointsEveryThousandRecordsAndSmallSeal) {
  CSealedRun sealed(m_dir.Path(), KeyFolder());
  // All within the same second: only the count brings checkpoints.
  for (unsigned i = 0; i < 2500; ++i)
    ASSERT_TRUE(sealed.Store().AppendFrame(NumberedFrame(i)));
  ASSERT_TRUE(sealed.Store().SyncStored());
  sealed.Close();
  const std::string strSeal = ReadFileText(sealed.DayFile() + ".seal");
  EXPECT_EQ(CheckpointOffsets(strSeal).size(), 3u);
  EXPECT_EQ(strSeal.size(),
            seal::kHeaderSize + 2500 * seal::kRecordEntrySize + 3 * seal::kCheckpointSize);
  EXPECT_LE(strSeal.size(), 2500u * 40u);
  const CSealCheck check = VerifySeal(sealed.DayFile(), sealed.Key());
  EXPECT_EQ(check.eVerdict, ESealVerdict::kIntact) << check.strText;
}

TEST_F(SealTest, DayChangeClosesTheDayWithItsSignature) {
  CSealedRun sealed(m_dir.Path(), KeyFolder(), CLocalTime{2026, 12, 16, 23, 59, 50});
  sealed.Store(0, 3);
  const std::string strFirstDay = sealed.DayFile();
  sealed.Clock().Set(CLocalTime{2026, 12, 17, 0, 0, 1});
  ASSERT_TRUE(sealed.Store().OpenToday());  // the first pass after midnight
  sealed.Store().CloseFile();
  EXPECT_NE(sealed.DayFile(), strFirstDay);
  EXPECT_TRUE(std::filesystem::exists(strFirstDay + ".minisig"));
  const CSealCheck check = VerifySeal(strFirstDay, sealed.Key());
  EXPECT_EQ(check.eVerdict, ESealVerdict::kIntact) << check.strText;
  EXPECT_NE(check.strText.find("2026-12-17 00:00:01"), std::string::npos) << check.strText;
}

// A pass that crosses midnight writes the old day's last lines and the new day's first ones;
// the old day's final checkpoint and signature vouch for its last lines, so they are written
// only once the pass's sync has put those lines on the disk.
TEST_F(SealTest, DayIsClosedOnlyOnceItsLastLinesAreOnTheDisk) {
  CSealedRun sealed(m_dir.Path(), KeyFolder(), CLocalTime{2026, 12, 16, 23, 59, 50});
  sealed.Store(0, 3);
  const std::string strFirstDay = sealed.DayFile();
  const std::string strSeal = ReadFileText(strFirstDay + ".seal");
  sealed.Clock().Set(CLocalTime{2026, 12, 16, 23, 59, 59});
  ASSERT_TRUE(sealed.Store().AppendFrame(NumberedFrame(3)));
  sealed.Clock().Set(CLocalTime{2026, 12, 17, 0, 0, 1});
  ASSERT_TRUE(sealed.Store().AppendFrame(NumberedFrame(4)));
  EXPECT_NE(sealed.DayFile(), strFirstDay);
  EXPECT_FALSE(std::filesystem::exists(strFirstDay + ".minisig"))
      << "signed before its last line was synced";
  EXPECT_EQ(ReadFileText(strFirstDay + ".seal"), strSeal) << "no entry before the sync";

  ASSERT_TRUE(sealed.Store().SyncStored());
  EXPECT_TRUE(std::filesystem::exists(strFirstDay + ".minisig"));
  const CSealCheck check = VerifySeal(strFirstDay, sealed.Key());
  EXPECT_EQ(check.eVerdict, ESealVerdict::kIntact) << check.strText;
  EXPECT_EQ(check.nRecords, 4u) << check.strText;
  EXPECT_EQ(sealed.Store().TakeNotice(), "");
}

// The day's signature, made as the lines go in, is the one a reading of the whole file makes:
// with lines that were there before the seal, lines of another program in between and after,
// and a restart.
TEST_F(SealTest, DaySignatureFitsTheWholeFile) {
  const auto expectFits = [](const std::string& strDayFile, const CSealKey& key) {
    const std::string strMinisig = ReadFileText(strDayFile + ".minisig");
    const std::string strLead = "\ntrusted comment: ";
    const std::size_t nComment = strMinisig.find(strLead);
    ASSERT_NE(nComment, std::string::npos) << strMinisig;
    const std::size_t nStart = nComment + strLead.size();
    const std::string strComment =
        strMinisig.substr(nStart, strMinisig.find('\n', nStart) - nStart);
    std::string strExpected;
    std::string strWhy;
    ASSERT_TRUE(MakeMinisig(strDayFile, key, strComment, strExpected, strWhy)) << strWhy;
    EXPECT_EQ(strMinisig, strExpected);
    // And it verifies with the public key alone, as minisign checks it: Ed25519 over the
    // file's BLAKE2b-512, then over that signature and the trusted comment.
    const auto pPublic = CSealKey::FromPublicText(key.PublicKeyText(), strWhy);
    ASSERT_TRUE(pPublic) << strWhy;
    std::istringstream lines(strMinisig);
    std::string strLines[4];
    for (std::string& strLine : strLines)
      std::getline(lines, strLine);
    std::string signature;
    std::string global;
    ASSERT_TRUE(DecodeBase64(strLines[1], signature));
    ASSERT_TRUE(DecodeBase64(strLines[3], global));
    ASSERT_EQ(signature.size(), 74u);
    ASSERT_EQ(global.size(), 64u);
    CEd25519Signature fileSignature{};
    CEd25519Signature globalSignature{};
    std::memcpy(fileSignature.data(), signature.data() + 10, 64);
    std::memcpy(globalSignature.data(), global.data(), 64);
    const std::string strDay = ReadFileText(strDayFile);
    CBlake2b512 hash;
    hash.Write(strDay.data(), strDay.size());
    const std::array<std::uint8_t, 64> digest = hash.Final();
    EXPECT_TRUE(pPublic->Verify(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
        fileSignature));
    EXPECT_TRUE(pPublic->Verify(signature.substr(10) + strComment, globalSignature));
  };
  const auto appendForeign = [](const std::string& strDayFile, const std::string& strText) {
    std::ofstream(strDayFile, std::ios::binary | std::ios::app) << strText;
  };
  const std::string strDayFile = m_dir.File("20261216.CSV");
  WriteFileText(strDayFile, "20261216,09:00:00,A1B2C3D4,00,0\r\n");
  {
    CSealedRun first(m_dir.Path(), KeyFolder());
    first.Store(0, 3);
    appendForeign(strDayFile, "a line of another program\r\n");
    first.Store(3, 3);
    appendForeign(strDayFile, "a last foreign line\r\n");
    first.Close();
    expectFits(strDayFile, first.Key());
  }
  CSealedRun second(m_dir.Path(), KeyFolder(), Plus(kStart, 100));
  second.Store(6, 4);
  second.Close();
  expectFits(strDayFile, second.Key());
}

#ifndef _WIN32
// Debian's minisign checks a finished day with our public key alone.
TEST_F(SealTest, MinisignVerifiesAFinishedDay) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "minisign is not installed";
  CSealedRun sealed(m_dir.Path(), KeyFolder());
  sealed.Store(0, 30);
  sealed.Close();
  const std::string strCommand =
      "minisign -q -Vm '" + sealed.DayFile() + "' -p '" + m_keys.File(CSealKey::kPublicFile) + "'";
  EXPECT_EQ(std::system(strCommand.c_str()), 0);
  std::string strDay = ReadFileText(sealed.DayFile());
  strDay[3] ^= 0x01;
  WriteFileText(sealed.DayFile(), strDay);
  EXPECT_NE(std::system((strCommand + " 2>/dev/null").c_str()), 0);
}
#endif

// Files sealed by the other system's build (tests/seal/fixtures): each build checks both.
TEST(SealFixtureTest, DayFilesSealedOnEitherSystemVerify) {
  const std::string strFixtures = TS_SEAL_FIXTURES;
  for (const char* pszSystem : {"linux", "windows"}) {
    const std::string strFolder = strFixtures + "/" + pszSystem + "/";
    std::string strWhy;
    const auto pKey = CSealKey::FromPublicFileOrText(strFolder + "seal.pub", strWhy);
    ASSERT_TRUE(pKey) << pszSystem << ": " << strWhy;
    const CSealCheck check = VerifySeal(strFolder + "20261216.CSV", *pKey);
    EXPECT_EQ(check.eVerdict, ESealVerdict::kIntact) << pszSystem << ": " << check.strText;
  }
}

// Not a test: TS_SEAL_FIXTURE_OUT=<folder> makes the fixture of this system's build there.
TEST(SealFixtureTest, MakeFixture) {
  const char* pszOut = std::getenv("TS_SEAL_FIXTURE_OUT");
  if (pszOut == nullptr)
    GTEST_SKIP() << "set TS_SEAL_FIXTURE_OUT to make the fixture";
  const std::string strOut = std::string(pszOut) + kPathSeparator;
  CSealedRun sealed(pszOut, strOut);
  sealed.Store(0, 40);
  sealed.Close();
  std::filesystem::remove(strOut + CSealKey::kSecretFile);
}

}  // namespace
