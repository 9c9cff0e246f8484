#include "logstore/CDailyLogStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <utility>

#include "logstore/LogLine.h"
#include "platform/Limits.h"
#include "seal/CSealWriter.h"

namespace {

constexpr std::uint64_t kReloadLines = 100;  // records listed back from the end of the file
constexpr std::size_t kMaxLines = kReloadLines + 1;
// Where a file with odd bytes is searched for its last whole records: room for the records to
// list and for as many odd bytes again.
constexpr std::size_t kScanBytes = 8192;
// A torn end is part of one record; a file whose last CR LF lies farther back than this is not
// one of ours, and is left as it is.
constexpr std::size_t kMaxTornBytes = 64 * 1024;

int DayNumber(const CLocalTime& t) {
  return (t.nYear * 100 + t.nMonth) * 100 + t.nDay;
}

}  // namespace

CDailyLogStore::CDailyLogStore(CFileSystem& fileSystem, const CClock& clock)
    : m_fileSystem(fileSystem), m_clock(clock) {}

CDailyLogStore::~CDailyLogStore() = default;

void CDailyLogStore::SetSealKey(std::shared_ptr<const CSealKey> pKey) {
  if (pKey == m_pSealKey)
    return;
  CloseSeal();
  m_pSealKey = std::move(pKey);
  m_strSealRefused.clear();
}

void CDailyLogStore::CloseSeal() {
  CloseSeal(m_clock.Now(), false);
}

void CDailyLogStore::CloseSeal(const CLocalTime& now, bool bDayEnded) {
  if (!m_pSeal)
    return;
  std::string strWhy;
  if (!m_pSeal->Close(now, bDayEnded, strWhy))
    AddNotice("cannot close the seal of " + m_pSeal->GetDayFile() + ": " + strWhy);
  m_pSeal.reset();
}

void CDailyLogStore::LetGoOfSeal() {
  // No final checkpoint and no day signature: what the seal holds is evidence of what it
  // sealed, and the file in its place now is not that.
  std::string strWhy;
  (void)m_pSeal->Sync(strWhy);  // its entries belong to records already stored
  m_pSeal.reset();
}

void CDailyLogStore::TakeUpSeal(const CLocalTime& now, bool bFileMade, std::uint64_t nSize,
                                bool bTailRead) {
  if (!m_pSealKey)
    return;
  if (m_pSeal && m_pSeal->GetDayFile() == m_szPath) {
    std::string strWhy;
    if (bFileMade) {
      // The file was removed under the seal: what the seal holds is evidence of the old one.
      m_pSeal.reset();
    } else if (!m_pSeal->IsInPlace(strWhy)) {
      // The seal in its place now (none, or an older copy) is taken up as any other.
      AddNotice(strWhy);
      LetGoOfSeal();
    } else if (bTailRead && !m_pSeal->FitsDayFile(nSize, m_strTail, strWhy)) {
      AddNotice(strWhy + "; its new lines are not sealed");
      LetGoOfSeal();
      m_strSealRefused = m_szPath;
      return;
    } else {
      return;
    }
  }
  if (m_strSealRefused == m_szPath)
    return;
  CloseSeal(now, m_pSeal && DayNumber(now) > m_nSealDay);
  auto pSeal = std::make_unique<CSealWriter>(m_pSealKey);
  bool bMade = false;
  std::string strWhy;
  const bool bOpened = pSeal->Open(m_fileSystem, m_szPath, nSize, now, bMade, strWhy);
  AddNotice(pSeal->TakeNotice());
  if (!bOpened) {
    m_strSealRefused = m_szPath;
    AddNotice(strWhy);
    return;
  }
  if (bMade && std::find(m_unsyncedFolders.begin(), m_unsyncedFolders.end(), m_szFolder) ==
                   m_unsyncedFolders.end())
    m_unsyncedFolders.push_back(m_szFolder);
  m_strSealWhy.clear();
  m_nSealDay = DayNumber(now);
  m_pSeal = std::move(pSeal);
}

void CDailyLogStore::SealRecord(std::uint64_t nOffset, const char* pRecord, const CLocalTime& now) {
  std::uint64_t nSize = 0;
  // Bytes of a program that appends without our lock may have come first: the record is then
  // not where it would be sealed, and is left unsealed.
  if (!m_pFile->GetSize(nSize) || nSize != nOffset + kRecordSize)
    return;
  std::string strWhy;
  const bool bSealed = m_pSeal->AddRecord(nOffset, pRecord, kRecordSize, now, strWhy);
  AddNotice(m_pSeal->TakeNotice());
  if (bSealed) {
    m_strSealWhy.clear();
    return;
  }
  if (strWhy != m_strSealWhy)
    AddNotice("a line of " + m_szPath + " is not sealed: " + strWhy);
  m_strSealWhy = std::move(strWhy);
}

void CDailyLogStore::AddNotice(const std::string& strText) {
  if (strText.empty())
    return;
  m_strNotice += m_strNotice.empty() ? strText : "; " + strText;
}

bool CDailyLogStore::CheckFolder(std::string_view strFolder, std::string& strWhy) {
  // An empty folder would put the day's files in the root folder.
  if (strFolder.empty())
    strWhy = "it is empty";
  else if (strFolder.size() >= kMaxPath)
    strWhy = "it is too long (" + std::to_string(strFolder.size()) + " characters, at most " +
             std::to_string(kMaxPath - 1) + ")";
  else if (strFolder.find('\0') != std::string_view::npos)
    strWhy = "it holds a NUL byte";
  else
    return true;
  return false;
}

bool CDailyLogStore::SetFolder(std::string_view strFolder) {
  std::string strWhy;
  if (!CheckFolder(strFolder, strWhy))
    return false;
  m_szFolder.assign(strFolder);
  if (m_szFolder.back() != kPathSeparator)
    m_szFolder.push_back(kPathSeparator);
  return true;
}

bool CDailyLogStore::SetCompatOldVer(int bCompatOldVer) {
  m_bCompatOldVer = bCompatOldVer != 0;
  return true;
}

bool CDailyLogStore::MakeFileName(unsigned nSize, char* pDest) const {
  return MakeFileName(m_clock.Now(), nSize, pDest);
}

bool CDailyLogStore::MakeFileName(const CLocalTime& now, unsigned nSize, char* pDest) const {
  if (pDest == nullptr)
    return false;
  const std::string strName = MakeDayFileName(now, m_bCompatOldVer);
  std::memset(pDest, 0, nSize);
  if (strName.empty() || strName.size() >= nSize)
    return false;
  std::memcpy(pDest, strName.c_str(), strName.size() + 1);
  return true;
}

bool CDailyLogStore::IsTodayFile() const {
  return !m_szPath.empty() &&
         m_szPath == m_szFolder + MakeDayFileName(m_clock.Now(), m_bCompatOldVer);
}

bool CDailyLogStore::OpenToday() {
  return OpenToday(m_clock.Now());
}

bool CDailyLogStore::OpenToday(const CLocalTime& now) {
  CloseFile();
  // The open, with its wait for another writer, the reads and the mending of a torn end come
  // before the lock, so a paint never waits on them; the lock is held while the list is
  // rebuilt, so a reader never sees a half-built list.
  bool bExisted = false;
  std::unique_ptr<CFile> pFile = OpenTodaysFile(now, bExisted);
  std::uint64_t nSize = 0;
  bool bReady = pFile != nullptr;
  if (bReady && bExisted && !pFile->GetSize(nSize))
    bReady = Fail(pFile->GetLastFailure());
  bool bTailRead = true;
  m_strTail.clear();
  if (bReady && nSize > 0) {
    bTailRead = ReadTail(*pFile, nSize);
    // The bytes read end where the file ends: a last record cut short shows there.
    const bool bEndsInLineEnd = m_strTail.size() >= 2 && m_strTail.back() == '\n' &&
                                m_strTail[m_strTail.size() - 2] == '\r';
    if (bTailRead && !bEndsInLineEnd) {
      bReady = SetAsideTornTail(*pFile, nSize);
      m_strTail.clear();
      if (bReady && nSize > 0)
        bTailRead = ReadTail(*pFile, nSize);
    }
  }
  if (bReady && !bExisted) {
    // The new name must reach the disk with the first lines written to it.
    if (std::find(m_unsyncedFolders.begin(), m_unsyncedFolders.end(), m_szFolder) ==
        m_unsyncedFolders.end())
      m_unsyncedFolders.push_back(m_szFolder);
    if (m_strKnownFile == m_szPath)
      AddNotice(m_szPath + " was moved or deleted; a new one was started");
  }
  if (bReady) {
    m_strKnownFile = m_szPath;
    TakeUpSeal(now, !bExisted, nSize, bTailRead);
  }

  // A file that cannot be opened leaves the lines of the last one listed: they are the last
  // lines stored, and a view that empties while storing fails looks as if they were gone.
  if (!bReady)
    return false;
  std::lock_guard<std::mutex> lock(m_cs);
  m_lines.clear();
  m_nCount = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(nSize / kRecordSize, std::numeric_limits<std::uint32_t>::max()));
  // The lines read before a failure stay listed.
  ListTail(nSize % kRecordSize != 0);
  if (!bTailRead)
    return false;
  m_pFile = std::move(pFile);
  m_strFailure.clear();
  m_eFailure = EFailure::kNone;
  m_bWriteFailure = false;
  return true;
}

std::unique_ptr<CFile> CDailyLogStore::OpenTodaysFile(const CLocalTime& now, bool& bExisted) {
  // No folder yet: refuse rather than write into whatever the current folder is.
  if (m_szFolder.empty()) {
    Fail("cannot store: no output folder is set", EFailure::kNoFolder);
    return nullptr;
  }
  char szName[kMaxPath + 1] = {};
  if (!MakeFileName(now, kMaxPath, szName) || m_szFolder.size() + std::strlen(szName) >= kMaxPath) {
    Fail("cannot store in " + m_szFolder + ": the folder's path is too long for the day file");
    return nullptr;
  }
  m_szPath = m_szFolder + szName;

  CFileFailure failure;
  std::unique_ptr<CFile> pFile = m_fileSystem.OpenAlways(m_szPath, bExisted, failure);
  // A short sleep well inside the close's bound, so no stop request needs to cut it short.
  for (int nStep = 0; !pFile && failure.bInUse && !m_bLockWaitSpent && nStep < kLockWaitSteps;
       ++nStep) {
    std::this_thread::sleep_for(kLockWaitStep);
    pFile = m_fileSystem.OpenAlways(m_szPath, bExisted, failure);
  }
  if (!pFile) {
    // A file held for long must not make every frame of a pass wait.
    if (failure.bInUse)
      m_bLockWaitSpent = true;
    EFailure eKind = EFailure::kOther;
    if (failure.bInUse)
      eKind = EFailure::kLocked;
    else if (failure.bNoFolder)
      eKind = EFailure::kNoFolder;
    else if (failure.bDiskFull)
      eKind = EFailure::kDiskFull;
    Fail(failure.strWhy, eKind);
    return nullptr;
  }
  m_bLockWaitSpent = false;
  return pFile;
}

bool CDailyLogStore::ReadTail(CFile& file, std::uint64_t nSize) {
  // Whole records are read as pieces counted back from the end, so a big file costs no more
  // than a small one; a file with odd bytes is searched in its last few KB instead, since
  // pieces counted back from its end would straddle its records.
  const bool bByLayout = nSize % kRecordSize != 0;
  const std::uint64_t nWanted = bByLayout
                                    ? std::min<std::uint64_t>(nSize, kScanBytes)
                                    : std::min(nSize / kRecordSize, kReloadLines) * kRecordSize;
  // The position is at the start after the open.
  if (nWanted < nSize && !file.Seek(nSize - nWanted))
    return Fail(file.GetLastFailure());
  m_strTail.resize(static_cast<std::size_t>(nWanted));
  std::size_t nRead = 0;
  // One read for all pieces: the same bytes as piece by piece, at a fraction of the calls.
  const bool bRead = file.Read(m_strTail.data(), m_strTail.size(), nRead);
  m_strTail.resize(nRead);
  return CheckRead(file, bRead, nRead, static_cast<std::size_t>(nWanted));
}

void CDailyLogStore::ListTail(bool bByLayout) {
  LogLine piece;
  if (!bByLayout) {
    for (std::size_t nAt = 0; nAt + kRecordSize <= m_strTail.size(); nAt += kRecordSize) {
      std::copy_n(m_strTail.data() + nAt, kRecordSize, piece.acRecord.data());
      if (piece.HasLineEnd())
        m_lines.push_back(piece.Text());
    }
    return;
  }
  // Back from the end: where a record starts, the one before it should end; anywhere else the
  // search moves on by one byte. A record without its layout is passed over like odd bytes.
  std::size_t nEnd = m_strTail.size();
  while (nEnd >= kRecordSize && m_lines.size() < kReloadLines) {
    std::copy_n(m_strTail.data() + nEnd - kRecordSize, kRecordSize, piece.acRecord.data());
    if (piece.HasRecordLayout()) {
      m_lines.push_front(piece.Text());
      nEnd -= kRecordSize;
    } else {
      --nEnd;
    }
  }
}

bool CDailyLogStore::CheckRead(const CFile& file, bool bRead, std::size_t nRead,
                               std::size_t nWanted) {
  if (!bRead)
    return Fail(file.GetLastFailure());
  if (nRead != nWanted)
    return Fail("cannot read " + m_szPath + ": it became shorter while being read");
  return true;
}

bool CDailyLogStore::SetAsideTornTail(CFile& file, std::uint64_t& nSize) {
  // Another program appending without our lock shows the first part of its record for a
  // moment (a write across a page boundary grows the file page by page): only an end that
  // stays as it is was torn. A writer that goes on is left to finish its record.
  for (int nCheck = 0; nCheck < m_nTornSettleChecks; ++nCheck) {
    std::this_thread::sleep_for(kTornSettleStep);
    std::uint64_t nNow = 0;
    if (!file.GetSize(nNow))
      return Fail(file.GetLastFailure());
    if (nNow != nSize)
      return true;
  }
  std::size_t nRead = 0;
  const std::size_t nWindow =
      static_cast<std::size_t>(std::min<std::uint64_t>(nSize, kMaxTornBytes));
  std::string strWindow(nWindow, '\0');
  if (!file.Seek(nSize - nWindow) || !file.Read(strWindow.data(), nWindow, nRead) || !file.Seek(0))
    return Fail(file.GetLastFailure());
  if (nRead != nWindow)
    return Fail("cannot read " + m_szPath + ": it became shorter while being read");
  const std::size_t nLineEnd = strWindow.rfind("\r\n");
  if (nLineEnd == std::string::npos && nWindow < nSize)
    return true;  // no record of ours ends near the end: not a torn record
  const std::size_t nKeep = nLineEnd == std::string::npos ? 0 : nLineEnd + 2;
  const std::string_view tail = std::string_view(strWindow).substr(nKeep);

  const std::string strSide = m_szPath + ".torn";
  const auto failMend = [this](const std::string& strWhy, EFailure eKind = EFailure::kOther) {
    return Fail(
        "cannot store in " + m_szPath + ": its torn end cannot be set aside (" + strWhy + ")",
        eKind);
  };
  bool bSideExisted = false;
  CFileFailure failure;
  std::unique_ptr<CFile> pSide = m_fileSystem.OpenAlways(strSide, bSideExisted, failure);
  if (!pSide)
    return failMend(failure.strWhy);
  std::size_t nWritten = 0;
  if (!pSide->Write(tail.data(), tail.size(), nWritten) || nWritten != tail.size())
    return failMend(pSide->GetLastFailure(),
                    pSide->IsDiskFull() ? EFailure::kDiskFull : EFailure::kOther);
  if (!pSide->Sync())
    return failMend(pSide->GetLastFailure(), EFailure::kSyncFailed);
  pSide.reset();
  std::string strWhy;
  if (!bSideExisted && !m_fileSystem.SyncFolder(m_szFolder, strWhy))
    return failMend(strWhy, EFailure::kSyncFailed);
  // Only once the bytes are safe in the side file are they cut from the day file.
  const std::uint64_t nNewSize = nSize - tail.size();
  if (!file.Truncate(nNewSize) || !file.Sync() || !file.Seek(0))
    return failMend(file.GetLastFailure());
  nSize = nNewSize;
  m_nTornSetAside.fetch_add(1, std::memory_order_relaxed);
  AddNotice("the end of " + m_szPath + " was a torn record: " + std::to_string(tail.size()) +
            " bytes set aside in " + strSide);
  return true;
}

void CDailyLogStore::KeepForSync(std::unique_ptr<CFileSync> pSync) {
  for (const auto& pKept : m_unsynced) {
    // One sync covers every write to a file, by whichever descriptor.
    if (pKept->IsSameFile(*pSync))
      return;
  }
  m_unsynced.push_back(std::move(pSync));
}

bool CDailyLogStore::SyncStored() {
  if (!HasUnsynced())
    return true;
  std::string strWhy = std::move(m_strUnsyncedFailure);
  m_strUnsyncedFailure.clear();
  for (const auto& pSync : m_unsynced) {
    if (!pSync->Sync() && strWhy.empty())
      strWhy = pSync->GetLastFailure();
  }
  m_unsynced.clear();
  std::string strSealWhy;
  if (m_pSeal && !m_pSeal->Sync(strSealWhy) && strWhy.empty())
    strWhy = std::move(strSealWhy);
  // The names of new files go to the disk with their first lines. A failed sync is told with
  // those lines and never tried again into a success that could hide a lost name.
  for (const std::string& strFolder : m_unsyncedFolders) {
    std::string strFolderWhy;
    if (!m_fileSystem.SyncFolder(strFolder, strFolderWhy) && strWhy.empty())
      strWhy = std::move(strFolderWhy);
  }
  m_unsyncedFolders.clear();
  if (!strWhy.empty())
    return FailWrite(std::move(strWhy), EFailure::kSyncFailed);
  return true;
}

std::string CDailyLogStore::TakeNotice() {
  return std::exchange(m_strNotice, std::string());
}

bool CDailyLogStore::Fail(std::string strWhy, EFailure eKind) {
  m_strFailure = std::move(strWhy);
  m_eFailure = eKind;
  m_bWriteFailure = false;
  return false;
}

bool CDailyLogStore::FailWrite(std::string strWhy, EFailure eKind) {
  Fail(std::move(strWhy), eKind);
  m_bWriteFailure = true;
  return false;
}

void CDailyLogStore::CloseFile() {
  m_pFile.reset();
}

bool CDailyLogStore::AppendFrame(const SerialFrame& frame, std::string* pstrLine) {
  const CLocalTime now = m_clock.Now();
  // A file left open by OpenToday serves only while it is still the file of this reading.
  if (m_pFile && m_szPath != m_szFolder + MakeDayFileName(now, m_bCompatOldVer))
    CloseFile();
  if (!m_pFile && !OpenToday(now))
    return false;

  const LogLine line = LogLine::FromFrame(frame, now);
  // Under the day file's lock no writer of ours can append between the size and the write.
  std::uint64_t nOffset = 0;
  const bool bSeal = m_pSeal && m_pSeal->GetDayFile() == m_szPath && m_pFile->GetSize(nOffset);
  std::size_t nWritten = 0;
  if (!m_pFile->Write(line.acRecord.data(), kRecordSize, nWritten) || nWritten != kRecordSize) {
    std::string strWhy = m_pFile->GetLastFailure();
    EFailure eKind = m_pFile->IsDiskFull() ? EFailure::kDiskFull : EFailure::kOther;
    if (strWhy.empty()) {
      eKind = EFailure::kDiskFull;  // a regular file takes less only at a limit of the disk
      strWhy = "cannot write " + m_szPath + ": only " + std::to_string(nWritten) + " of " +
               std::to_string(kRecordSize) + " bytes went in";
    }
    CloseFile();
    return FailWrite(std::move(strWhy), eKind);
  }
  if (bSeal)
    SealRecord(nOffset, line.acRecord.data(), now);
  if (std::unique_ptr<CFileSync> pSync = m_pFile->CloseForSync())
    KeepForSync(std::move(pSync));
  else
    m_strUnsyncedFailure = m_pFile->GetLastFailure();  // written, but not to be vouched for
  CloseFile();
  // Listed only once written: a line that never reached the file is not shown as stored.
  std::string strText = line.Text();
  {
    std::lock_guard<std::mutex> lock(m_cs);
    m_lines.push_back(strText);
    while (m_lines.size() > kMaxLines)
      m_lines.pop_front();
  }
  if (pstrLine != nullptr)
    *pstrLine = std::move(strText);
  ++m_nCount;
  m_strFailure.clear();
  m_eFailure = EFailure::kNone;
  m_bWriteFailure = false;
  return true;
}

bool CDailyLogStore::GetRecentLines(unsigned n, std::vector<std::string>& out,
                                    unsigned& total) const {
  out.clear();
  total = m_nCount.load();
  std::lock_guard<std::mutex> lock(m_cs);
  const std::size_t nLines = m_lines.size();
  const std::size_t nFirst = n < nLines ? nLines - n : 0;
  try {
    out.reserve(nLines - nFirst);
    for (std::size_t i = nFirst; i < nLines; ++i)
      out.push_back(m_lines[i]);
  } catch (const std::bad_alloc&) {
    return false;  // out keeps the lines copied so far
  }
  return true;
}
