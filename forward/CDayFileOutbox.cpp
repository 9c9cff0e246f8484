#include "forward/CDayFileOutbox.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "logstore/LogLine.h"
#include "platform/FolderOf.h"
#include "platform/RegularFile.h"

namespace {

// One read's worth of records: enough that a backlog is read in few calls.
constexpr std::size_t kReadRecords = 2048;

std::string NameOf(const std::string& strPath) {
  return strPath.substr(FolderOf(strPath).size());
}

// Day files sort by their day, then by name (the two namings of one day).
bool ComesBefore(const std::string& strA, const std::string& strB) {
  const std::string strNameA = NameOf(strA);
  const std::string strNameB = NameOf(strB);
  const std::uint32_t nDayA = DayOfFileName(strNameA);
  const std::uint32_t nDayB = DayOfFileName(strNameB);
  if (nDayA != nDayB)
    return nDayA < nDayB;
  return strNameA < strNameB;
}

}  // namespace

std::uint32_t DayOfFileName(const std::string& strName) {
  std::string_view strDigits = strName;
  if (strDigits.size() == 14 && strDigits.substr(0, 2) == "CC")
    strDigits.remove_prefix(2);
  if (strDigits.size() != 12 || strDigits.substr(8) != ".CSV")
    return 0;
  std::uint32_t nDay = 0;
  for (std::size_t n = 0; n < 8; ++n) {
    if (strDigits[n] < '0' || strDigits[n] > '9')
      return 0;
    nDay = nDay * 10 + static_cast<std::uint32_t>(strDigits[n] - '0');
  }
  return nDay;
}

bool CDayFileOutbox::IsInStoreFolder(const CForwardPosition& position) const {
  return m_mark && !position.strFile.empty() &&
         FolderOf(position.strFile) == FolderOf(m_mark->strPath);
}

void CDayFileOutbox::SetMark(const CStoredMark& mark) {
  // A mark without a size may stand for more lines than the last one like it.
  if (!m_mark || m_mark->strPath != mark.strPath || m_mark->nSize != mark.nSize || !mark.nSize)
    m_bDry = false;
  m_mark = mark;
}

void CDayFileOutbox::Rewind(const CForwardPosition& position) {
  m_bDry = false;
  m_read = position;
  m_strBuffer.clear();
  m_nBufferAt = 0;
}

std::uint64_t CDayFileOutbox::StoredRecords(const std::string& strPath) const {
  CFileOpen found;
  const std::unique_ptr<CReadFile> pFile = OpenReadFile(strPath, found);
  return pFile ? StoredRecords(strPath, *pFile) : 0;
}

std::uint64_t CDayFileOutbox::StoredRecords(const std::string& strPath, CReadFile& file) const {
  std::uint64_t nSize = 0;
  if (!file.GetSize(nSize))
    return 0;
  if (m_mark && strPath == m_mark->strPath && m_mark->nSize)
    nSize = std::min(nSize, *m_mark->nSize);
  return nSize / kRecordSize;
}

std::vector<std::string> CDayFileOutbox::FilesAfter(const std::string& strPath) const {
  std::vector<std::string> files;
  if (!m_mark)
    return files;
  const std::string strFolder = FolderOf(m_mark->strPath);
  std::error_code error;
  for (std::filesystem::directory_iterator it(strFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string strName = it->path().filename().string();
    if (DayOfFileName(strName) == 0)
      continue;
    std::string strFile = strFolder + strName;
    // Up to the file in use: a file of a later day is not the store's yet.
    if (ComesBefore(strPath, strFile) && !ComesBefore(m_mark->strPath, strFile))
      files.push_back(std::move(strFile));
  }
  std::sort(files.begin(), files.end(), ComesBefore);
  return files;
}

std::string CDayFileOutbox::NextFile(const std::string& strPath) const {
  const std::vector<std::string> files = FilesAfter(strPath);
  return files.empty() ? std::string() : files.front();
}

bool CDayFileOutbox::Refill() {
  m_strBuffer.clear();
  m_nBufferAt = 0;
  for (;;) {
    if (!IsInStoreFolder(m_read) && m_mark) {
      // No position yet, or one in a folder the store left: the store's file from its start.
      m_read = CForwardPosition{m_mark->strPath, 0};
    }
    if (!m_mark)
      return false;
    CFileOpen found;
    const std::unique_ptr<CReadFile> pFile = OpenReadFile(m_read.strFile, found);
    const std::uint64_t nStored = pFile ? StoredRecords(m_read.strFile, *pFile) : 0;
    if (nStored > m_read.nRecord) {
      const std::uint64_t nCount = std::min<std::uint64_t>(nStored - m_read.nRecord, kReadRecords);
      m_strBuffer.resize(nCount * kRecordSize);
      std::size_t nRead = 0;
      if (!pFile->ReadAt(m_read.nRecord * kRecordSize, m_strBuffer.data(), m_strBuffer.size(),
                         nRead))
        nRead = 0;
      m_strBuffer.resize(nRead - nRead % kRecordSize);
      m_nBufferFirst = m_read.nRecord + 1;
      return !m_strBuffer.empty();
    }
    if (m_read.strFile == m_mark->strPath)
      return false;  // all of the file in use is taken: wait for the next mark
    std::string strNext = NextFile(m_read.strFile);
    if (strNext.empty())
      return false;
    m_read = CForwardPosition{std::move(strNext), 0};
  }
}

bool CDayFileOutbox::Next(CRecord& record) {
  if (m_nBufferAt >= m_strBuffer.size()) {
    if (m_bDry)
      return false;
    if (!Refill()) {
      m_bDry = true;
      return false;
    }
  }
  record.strPath = m_read.strFile;
  record.strName = NameOf(m_read.strFile);
  record.nRecord = m_nBufferFirst + m_nBufferAt / kRecordSize;
  record.strBytes.assign(m_strBuffer, m_nBufferAt, kLineTextSize);
  m_nBufferAt += kRecordSize;
  m_read.nRecord = record.nRecord;
  return true;
}

std::uint64_t CDayFileOutbox::CountAfter(const CForwardPosition& position) const {
  if (!m_mark)
    return 0;
  CForwardPosition from = position;
  if (!IsInStoreFolder(from))
    from = CForwardPosition{m_mark->strPath, 0};
  // Caught up with the file in use, as a rule: its mark tells without a look at the disk.
  if (from.strFile == m_mark->strPath && m_mark->nSize) {
    const std::uint64_t nStored = *m_mark->nSize / kRecordSize;
    return nStored > from.nRecord ? nStored - from.nRecord : 0;
  }
  const std::uint64_t nInFile = StoredRecords(from.strFile);
  std::uint64_t nCount = nInFile > from.nRecord ? nInFile - from.nRecord : 0;
  if (from.strFile != m_mark->strPath) {
    for (const std::string& strFile : FilesAfter(from.strFile))
      nCount += StoredRecords(strFile);
  }
  return nCount;
}
