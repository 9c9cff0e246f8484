#include "logstore/CDailyLogStore.h"

#include <cstring>
#include <utility>

#include "logstore/Notice.h"

#include "logstore/LogLine.h"
#include "platform/Limits.h"

namespace {

bool EndsInLineEnd(const std::string& strBytes) {
  return strBytes.size() >= 2 && strBytes.back() == '\n' && strBytes[strBytes.size() - 2] == '\r';
}

}  // namespace

CDailyLogStore::CDailyLogStore(CFileSystem& fileSystem, const CClock& clock)
    : m_fileSystem(fileSystem), m_clock(clock), m_dayFile(fileSystem), m_seal(fileSystem) {}

void CDailyLogStore::SetSealKey(std::shared_ptr<const CSealKey> pKey) {
  m_seal.SetKey(std::move(pKey), m_clock.Now());
  AddNotice(m_strNotice, m_seal.TakeNotice());
}

void CDailyLogStore::CloseSeal() {
  m_seal.Close(m_clock.Now());
  AddNotice(m_strNotice, m_seal.TakeNotice());
}

std::string CDailyLogStore::TakeNotice() {
  return std::exchange(m_strNotice, std::string());
}

bool CDailyLogStore::TakeReload(CDayTail& tail) {
  if (!m_reload)
    return false;
  tail = std::move(*m_reload);
  m_reload.reset();
  return true;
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
  m_strFolder.assign(strFolder);
  if (m_strFolder.back() != kPathSeparator)
    m_strFolder.push_back(kPathSeparator);
  return true;
}

bool CDailyLogStore::SetCompatOldVer(bool bCompatOldVer) {
  m_bCompatOldVer = bCompatOldVer;
  return true;
}

bool CDailyLogStore::MakeFileName(unsigned nSize, char* pDest) const {
  if (pDest == nullptr)
    return false;
  const std::string strName = MakeDayFileName(m_clock.Now(), m_bCompatOldVer);
  std::memset(pDest, 0, nSize);
  if (strName.empty() || strName.size() >= nSize)
    return false;
  std::memcpy(pDest, strName.c_str(), strName.size() + 1);
  return true;
}

bool CDailyLogStore::TodaysPath(const CLocalTime& now, std::string& strPath) const {
  const std::string strName = MakeDayFileName(now, m_bCompatOldVer);
  if (strName.empty() || m_strFolder.size() + strName.size() >= kMaxPath)
    return false;
  // Assigned, not built anew: the path of every line reuses the room of the last one.
  strPath.assign(m_strFolder).append(strName);
  return true;
}

std::optional<std::uint64_t> CDailyLogStore::GetLeftSize() const {
  if (m_left.bKnown && m_left.strPath == m_strPath)
    return m_left.nSize;
  return std::nullopt;
}

bool CDailyLogStore::IsTodayFile() const {
  std::string strToday;
  return !m_strPath.empty() && TodaysPath(m_clock.Now(), strToday) && m_strPath == strToday;
}

CStoreResult CDailyLogStore::OpenToday() {
  return OpenToday(m_clock.Now());
}

CStoreResult CDailyLogStore::OpenToday(const CLocalTime& now) {
  CloseFile();
  // No folder yet: refuse rather than write into whatever the current folder is.
  if (m_strFolder.empty())
    return CStoreResult::Failed("cannot store: no output folder is set", EStoreFailure::kNoFolder);
  if (!TodaysPath(now, m_strPath))
    return CStoreResult::Failed("cannot store in " + m_strFolder +
                                ": the folder's path is too long for the day file");
  // Lines of another file may still wait for their sync: a seal they end is closed after it.
  const bool bLinesWaiting = m_unsynced.HasFiles();
  bool bExisted = false;
  if (CStoreResult opened = m_dayFile.Open(m_strPath, bExisted); !opened)
    return opened;
  CFile& file = m_dayFile.File();
  std::uint64_t nSize = 0;
  if (bExisted) {
    if (const CIoResult sized = file.GetSize(nSize); !sized) {
      CloseFile();
      return CStoreResult::FromIo(sized);
    }
  }
  const CFileId id = file.GetId();
  // What the store wrote last is still the whole end of the file: nothing to read back.
  const bool bAsLeft = bExisted && m_left.bKnown && m_left.strPath == m_strPath &&
                       m_left.id == id && m_left.nSize == nSize;
  m_left.bKnown = false;
  std::string strTail;
  CStoreResult read;
  if (!bAsLeft && nSize > 0) {
    read = ReadTailBytes(file, nSize, m_strPath, strTail);
    // The bytes read end where the file ends: a last record cut short shows there.
    if (read && !EndsInLineEnd(strTail)) {
      std::string strNotice;
      const CStoreResult mended =
          m_tornEnd.SetAside(m_fileSystem, file, m_strPath, m_strFolder, nSize, strNotice);
      AddNotice(m_strNotice, strNotice);
      if (!mended) {
        CloseFile();
        return mended;
      }
      strTail.clear();
      if (nSize > 0)
        read = ReadTailBytes(file, nSize, m_strPath, strTail);
    }
  }
  if (!bExisted) {
    // The new name must reach the disk with the first lines written to it.
    m_unsynced.KeepFolder(m_strFolder);
    if (m_strKnownFile == m_strPath)
      AddNotice(m_strNotice, m_strPath + " was moved or deleted; a new one was started");
  }
  m_strKnownFile = m_strPath;
  const CSealDriver::COpened opened{m_strPath, !bExisted, nSize,
                                    bAsLeft || !read ? nullptr : &strTail, bLinesWaiting};
  if (m_seal.TakeUp(opened, now))
    m_unsynced.KeepFolder(m_strFolder);
  AddNotice(m_strNotice, m_seal.TakeNotice());
  // The lines read before a failure are listed all the same: they are the file's.
  if (!bAsLeft)
    m_reload = ListTail(strTail, nSize);
  if (!read) {
    CloseFile();
    return read;
  }
  m_left.Set(m_strPath, id, nSize);
  return {};
}

CStoreResult CDailyLogStore::AppendFrame(const SerialFrame& frame, std::string* pstrLine) {
  const CLocalTime now = m_clock.Now();
  // A file left open by OpenToday serves only while it is still the file of this reading.
  if (m_dayFile.IsOpen()) {
    std::string strToday;
    if (!TodaysPath(now, strToday) || m_strPath != strToday)
      CloseFile();
  }
  if (!m_dayFile.IsOpen()) {
    if (CStoreResult opened = OpenToday(now); !opened)
      return opened;
  }
  const LogLine line = LogLine::FromFrame(frame, now);
  CFile& file = m_dayFile.File();
  // Under the day file's lock no writer of ours can append between the size and the write;
  // the open just found the size, and the seal checks that the record landed there.
  std::uint64_t nOffset = 0;
  bool bSized = m_left.bKnown && m_left.strPath == m_strPath;
  if (bSized)
    nOffset = m_left.nSize;
  else
    bSized = file.GetSize(nOffset).IsOk();
  const CFileId id = file.GetId();
  m_left.bKnown = false;
  if (CStoreResult written = m_dayFile.Append(line.acRecord.data(), kRecordSize); !written)
    return written;
  if (bSized && m_seal.Seals(m_strPath)) {
    m_seal.SealRecord(file, nOffset, line.acRecord.data(), kRecordSize, now);
    AddNotice(m_strNotice, m_seal.TakeNotice());
  }
  // Bytes another program appended meanwhile make the size differ: the next open reads back.
  if (bSized)
    m_left.Set(m_strPath, id, nOffset + kRecordSize);
  m_dayFile.CloseForSync(m_unsynced);
  if (pstrLine != nullptr)
    *pstrLine = line.Text();
  return {};
}

CStoreResult CDailyLogStore::SyncStored() {
  if (!HasUnsynced())
    return {};
  std::string strWhy = m_unsynced.SyncFiles().Why();
  std::string strSealWhy;
  if (!m_seal.Sync(strSealWhy) && strWhy.empty())
    strWhy = std::move(strSealWhy);
  // The names of new files go to the disk with their first lines. A failed sync is told with
  // those lines and never tried again into a success that could hide a lost name.
  const CIoResult folders = m_unsynced.SyncFolders(m_fileSystem);
  if (!folders && strWhy.empty())
    strWhy = folders.Why();
  // Only now are the lines that a retired seal covers on the disk.
  m_seal.CloseRetired(m_clock.Now());
  AddNotice(m_strNotice, m_seal.TakeNotice());
  if (!strWhy.empty())
    return CStoreResult::FailedWrite(std::move(strWhy), EStoreFailure::kSyncFailed);
  return {};
}
