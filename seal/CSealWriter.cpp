#include "seal/CSealWriter.h"

#include <utility>

#include "platform/WholeFile.h"
#include "seal/CSealVerifier.h"
#include "seal/Minisig.h"
#include "seal/SealFormat.h"

namespace {

using namespace seal;

// Seconds since 1970-01-01 of a local reading, for the distance between two of them.
std::int64_t SealSeconds(const CLocalTime& t) {
  // Days from the civil date (H. Hinnant's algorithm).
  const int nYear = t.nYear - (t.nMonth <= 2 ? 1 : 0);
  const int nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
  const int nYearOfEra = nYear - nEra * 400;
  const int nDayOfYear = (153 * (t.nMonth + (t.nMonth > 2 ? -3 : 9)) + 2) / 5 + t.nDay - 1;
  const int nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
  const std::int64_t nDays = std::int64_t{nEra} * 146097 + nDayOfEra - 719468;
  return nDays * 86400 + t.nHour * 3600 + t.nMinute * 60 + t.nSecond;
}

std::uint64_t SealTime(const CLocalTime& t) {
  return ((((static_cast<std::uint64_t>(t.nYear) * 100 + static_cast<std::uint64_t>(t.nMonth)) *
                100 +
            static_cast<std::uint64_t>(t.nDay)) *
               100 +
           static_cast<std::uint64_t>(t.nHour)) *
              100 +
          static_cast<std::uint64_t>(t.nMinute)) *
             100 +
         static_cast<std::uint64_t>(t.nSecond);
}

std::string BaseName(const std::string& strPath) {
  const std::size_t nSeparator = strPath.find_last_of("/\\");
  return nSeparator == std::string::npos ? strPath : strPath.substr(nSeparator + 1);
}

}  // namespace

CSealWriter::CSealWriter(std::shared_ptr<const CSealKey> pKey) : m_pKey(std::move(pKey)) {}

CSealWriter::~CSealWriter() = default;

bool CSealWriter::Open(CFileSystem& fileSystem, const std::string& strDayFile,
                       const CLocalTime& now, bool& bMade, std::string& strWhy) {
  m_pFile.reset();
  m_strDayFile = strDayFile;
  bMade = false;
  m_pDayHash = std::make_unique<CBlake2b512>();
  if (!m_pDayHash->IsOpen())
    m_pDayHash.reset();
  m_nDayHashed = 0;
  const std::string strSealPath = strDayFile + ".seal";
  bool bExisted = false;
  CFileFailure failure;
  std::unique_ptr<CFile> pFile = fileSystem.OpenAlways(strSealPath, bExisted, failure);
  if (!pFile) {
    strWhy = failure.bInUse ? "another logger seals " + strDayFile +
                                  "; the lines of this one "
                                  "are not sealed"
                            : failure.strWhy;
    return false;
  }
  std::uint64_t nSize = 0;
  if (!pFile->GetSize(nSize)) {
    strWhy = pFile->GetLastFailure();
    return false;
  }
  m_nCheckpointSeconds = SealSeconds(now);
  m_bFinal = false;
  if (nSize == 0) {
    const std::string header = MakeHeader(m_pKey->KeyId());
    m_pFile = std::move(pFile);
    if (!Write(header, strWhy)) {
      m_pFile.reset();
      return false;
    }
    m_chain = StartChain(header);
    m_nRecords = 0;
    m_nCheckpointed = 0;
    m_chainWritten = m_chain;
    m_nRecordsWritten = 0;
    m_nCheckpointedWritten = 0;
    m_strPending.clear();
    bMade = !bExisted;
    return true;
  }
  // The seal goes on from where it stands only when all of it fits the day file: a seal that
  // does not is evidence, kept as it is for --verify to name what changed.
  const CSealCheck check = VerifySeal(strDayFile, *m_pKey);
  if (!check.bRecordsMatch) {
    strWhy = "the seal of " + strDayFile + " does not fit it (" + check.strText +
             "); its new lines are not sealed";
    return false;
  }
  if (check.nSealBytes < nSize && !pFile->Truncate(check.nSealBytes)) {
    strWhy = pFile->GetLastFailure();
    return false;
  }
  m_chain = check.chain;
  m_nRecords = check.nRecords;
  m_nCheckpointed = check.nCheckpointed;
  m_bUnsynced = check.nSealBytes < nSize;
  m_chainWritten = m_chain;
  m_nRecordsWritten = m_nRecords;
  m_nCheckpointedWritten = m_nCheckpointed;
  m_strPending.clear();
  m_pFile = std::move(pFile);
  return true;
}

bool CSealWriter::Write(const std::string& strBytes, std::string& strWhy) {
  std::size_t nWritten = 0;
  if (!m_pFile->Write(strBytes.data(), strBytes.size(), nWritten)) {
    strWhy = m_pFile->GetLastFailure();
    return false;
  }
  m_bUnsynced = true;
  return true;
}

bool CSealWriter::WriteCheckpoint(std::uint8_t nFlags, const CLocalTime& now,
                                  std::string& strEntries, std::string& strWhy) {
  CCheckpoint checkpoint;
  checkpoint.nFlags = nFlags;
  checkpoint.nCount = m_nRecords;
  checkpoint.nTime = SealTime(now);
  checkpoint.chain = m_chain;
  std::string bytes = EncodeCheckpoint(checkpoint);
  if (!m_pKey->Sign(CheckpointMessage(m_pKey->KeyId(), bytes), checkpoint.signature, strWhy))
    return false;
  strEntries += EncodeCheckpoint(checkpoint);
  return true;
}

bool CSealWriter::AddRecord(std::uint64_t nOffset, const char* pRecord, std::size_t nSize,
                            const CLocalTime& now, std::string& strWhy) {
  if (!m_pFile || nOffset > kMaxOffset)
    return false;
  HashDay(nOffset, pRecord, nSize);
  CRecordHash hash{};
  HashRecord(nOffset, pRecord, nSize, hash);
  AdvanceChain(m_chain, hash);
  ++m_nRecords;
  char acEntry[kRecordEntrySize];
  EncodeRecordEntry(nOffset, hash, acEntry);
  m_strPending.append(acEntry, sizeof acEntry);
  m_bFinal = false;
  const std::int64_t nSeconds = SealSeconds(now);
  if (m_nRecords - m_nCheckpointed < kCheckpointRecords &&
      nSeconds - m_nCheckpointSeconds < kCheckpointSeconds)
    return true;
  if (!WriteCheckpoint(0, now, m_strPending, strWhy))
    return false;
  m_nCheckpointed = m_nRecords;
  m_nCheckpointSeconds = nSeconds;
  return true;
}

void CSealWriter::HashDay(std::uint64_t nOffset, const char* pRecord, std::size_t nSize) {
  if (!m_pDayHash)
    return;
  // The bytes before a record just stored are final: lines that were there before this seal
  // went on, or that another program put in between, are read from the file once.
  if (nOffset != m_nDayHashed &&
      (nOffset < m_nDayHashed ||
       !HashFileBytes(m_strDayFile, m_nDayHashed, &nOffset, *m_pDayHash))) {
    m_pDayHash.reset();
    return;
  }
  m_pDayHash->Write(pRecord, nSize);
  m_nDayHashed = nOffset + nSize;
}

bool CSealWriter::MakeDaySignature(const std::string& strComment, std::string& strSignature,
                                   std::string& strWhy) {
  // What came after the last record stored (another program's lines) is read as it stands.
  if (!m_pDayHash || !HashFileBytes(m_strDayFile, m_nDayHashed, nullptr, *m_pDayHash))
    return MakeMinisig(m_strDayFile, *m_pKey, strComment, strSignature, strWhy);
  return MakeMinisigOfDigest(m_pDayHash->Final(), *m_pKey, strComment, strSignature, strWhy);
}

bool CSealWriter::WritePending(std::string& strWhy) {
  if (m_strPending.empty())
    return true;
  if (Write(m_strPending, strWhy)) {
    m_strPending.clear();
    m_chainWritten = m_chain;
    m_nRecordsWritten = m_nRecords;
    m_nCheckpointedWritten = m_nCheckpointed;
    return true;
  }
  // A write that failed left nothing of itself at the end: the seal stands where it stood.
  m_strPending.clear();
  m_chain = m_chainWritten;
  m_nRecords = m_nRecordsWritten;
  m_nCheckpointed = m_nCheckpointedWritten;
  return false;
}

bool CSealWriter::Sync(std::string& strWhy) {
  if (!m_pFile)
    return true;
  if (!WritePending(strWhy)) {
    (void)m_pFile->Sync();
    m_bUnsynced = false;
    return false;
  }
  if (!m_bUnsynced)
    return true;
  m_bUnsynced = false;
  if (m_pFile->Sync())
    return true;
  strWhy = m_pFile->GetLastFailure();
  return false;
}

bool CSealWriter::Close(const CLocalTime& now, std::string& strWhy) {
  if (!m_pFile)
    return true;
  bool bOk = true;
  if (!m_bFinal && WriteCheckpoint(kFinalFlag, now, m_strPending, strWhy) && WritePending(strWhy)) {
    m_nCheckpointed = m_nRecords;
    m_bFinal = true;
  } else if (!m_bFinal) {
    bOk = false;
  }
  if (!Sync(strWhy))
    bOk = false;
  m_pFile.reset();
  if (!bOk)
    return false;
  // The day as it stands, for checking with minisign alone. It names what the seal covers.
  std::string strSignature;
  const std::string strComment = "TallyScribe day file " + BaseName(m_strDayFile) + ", " +
                                 std::to_string(m_nRecords) + " records sealed by key " +
                                 m_pKey->KeyIdText() + ", " + FormatSealTime(SealTime(now));
  return MakeDaySignature(strComment, strSignature, strWhy) &&
         ReplaceWholeFile(m_strDayFile + ".minisig", strSignature, EReplace::kDurable, strWhy);
}
