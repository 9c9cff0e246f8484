#include "logstore/CDailyLogStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "logstore/LogLine.h"

namespace {

constexpr std::size_t kMaxPath = 260;        // folder and path limit, without the terminator
constexpr std::uint64_t kReloadLines = 100;  // records listed back from the end of the file
constexpr std::size_t kMaxLines = kReloadLines + 1;

}  // namespace

CDailyLogStore::CDailyLogStore(CFileSystem& fileSystem, const CClock& clock)
    : m_fileSystem(fileSystem), m_clock(clock) {}

CDailyLogStore::~CDailyLogStore() = default;

bool CDailyLogStore::SetFolder(std::string_view strFolder) {
  // An empty folder would put the day's files in the root folder.
  if (strFolder.empty() || strFolder.size() >= kMaxPath)
    return false;
  if (strFolder.find('\0') != std::string_view::npos)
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

bool CDailyLogStore::OpenToday() {
  const bool bOpened = OpenToday(m_clock.Now());
  if (bOpened)
    m_strLastFailure.clear();
  else
    m_strLastFailure = "cannot open today's file in " + m_szFolder;
  return bOpened;
}

bool CDailyLogStore::IsTodayFile() const {
  return !m_szPath.empty() &&
         m_szPath == m_szFolder + MakeDayFileName(m_clock.Now(), m_bCompatOldVer);
}

bool CDailyLogStore::OpenToday(const CLocalTime& now) {
  CloseFile();
  // Held through the open and the reload, so a reader never sees a half-built list.
  std::lock_guard<std::mutex> lock(m_cs);
  m_lines.clear();

  // No folder yet: refuse rather than write into whatever the current folder is.
  if (m_szFolder.empty())
    return false;
  char szName[kMaxPath + 1] = {};
  if (!MakeFileName(now, kMaxPath, szName))
    return false;
  if (m_szFolder.size() + std::strlen(szName) >= kMaxPath)
    return false;
  m_szPath = m_szFolder + szName;

  bool bExisted = false;
  std::unique_ptr<CFile> pFile = m_fileSystem.OpenAlways(m_szPath, bExisted);
  if (!pFile)
    return false;
  std::uint64_t nSize = 0;
  if (bExisted && !pFile->GetSize(nSize))
    return false;
  if (!bExisted || nSize == 0) {
    m_nCount = 0;
    m_pFile = std::move(pFile);
    return true;
  }

  const std::uint64_t nRecords = nSize / kRecordSize;
  m_nCount = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(nRecords, std::numeric_limits<std::uint32_t>::max()));
  std::uint64_t nPieces = nRecords;
  if (nRecords > kReloadLines) {
    // Pieces are counted back from the end, so a big file costs no more than a small one.
    if (!pFile->Seek(nSize - kReloadLines * kRecordSize))
      return false;
    nPieces = kReloadLines;
  }
  // One read for all pieces: the same bytes as piece by piece, at a fraction of the calls.
  std::array<char, kReloadLines * kRecordSize> acPieces;
  const std::size_t nWanted = static_cast<std::size_t>(nPieces) * kRecordSize;
  std::size_t nRead = 0;
  if (!pFile->Read(acPieces.data(), nWanted, nRead))
    nRead = 0;
  LogLine piece;
  for (std::size_t nAt = 0; nAt + kRecordSize <= nRead; nAt += kRecordSize) {
    std::copy_n(acPieces.data() + nAt, kRecordSize, piece.acRecord.data());
    if (piece.HasLineEnd())
      m_lines.push_back(piece.Text());
  }
  if (nRead != nWanted)
    return false;  // the lines before the failure stay listed
  // Odd bytes after the last whole record stay: the next record goes after them.
  if (nSize % kRecordSize != 0 && nRecords <= kReloadLines && !pFile->Seek(nSize))
    return false;
  m_pFile = std::move(pFile);
  return true;
}

void CDailyLogStore::CloseFile() {
  m_pFile.reset();
}

bool CDailyLogStore::AppendFrame(const SerialFrame& frame, std::string* pstrLine) {
  const CLocalTime now = m_clock.Now();
  // A file left open by OpenToday serves only while it is still the file of this reading.
  if (m_pFile && m_szPath != m_szFolder + MakeDayFileName(now, m_bCompatOldVer))
    CloseFile();
  if (!m_pFile && !OpenToday(now)) {
    m_strLastFailure = "cannot open today's file in " + m_szFolder;
    return false;
  }

  const LogLine line = LogLine::FromFrame(frame, now);
  std::string strText = line.Text();
  {
    std::lock_guard<std::mutex> lock(m_cs);
    m_lines.push_back(strText);
    while (m_lines.size() > kMaxLines)
      m_lines.pop_front();
  }
  if (pstrLine != nullptr)
    *pstrLine = std::move(strText);

  std::size_t nWritten = 0;
  const bool bWritten =
      m_pFile->Write(line.acRecord.data(), kRecordSize, nWritten) && nWritten == kRecordSize;
  CloseFile();
  if (!bWritten) {
    m_strLastFailure = "cannot write " + m_szPath;
    return false;
  }
  m_strLastFailure.clear();
  ++m_nCount;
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
