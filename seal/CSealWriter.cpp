/*
 * Keeps a signed, hash-chained log beside a growing file, so that a later change to a logged
 * record shows. Open starts a new log or takes up an old one that still fits; AddRecord hashes a
 * record, advances the chain and queues an entry, with a signed checkpoint when one is due. Sync
 * writes the queue, and Close adds a final checkpoint and signs the file as it stands. The live
 * chain and counters run ahead of the disk, and a second set marks what was written, for going
 * back when a write fails.
 */
#include "seal/CSealWriter.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/WholeFile.h"
#include "seal/CSealVerifier.h"
#include "seal/Minisig.h"
#include "seal/SealFormat.h"

namespace {

using namespace seal;

// FitsDayFile steps back by this from the sealed end, and Close multiplies the record count by it:
// 10 records in a file of 400 bytes leave 400 - 340 = 60 unsealed. A record of another size would
// put both out.
constexpr std::uint64_t kRecordSizeSealed = 34;  // every record the logger seals

std::string BaseName(const std::string& strPath) {
  const std::size_t nSeparator = strPath.find_last_of("/\\");
  return nSeparator == std::string::npos ? strPath : strPath.substr(nSeparator + 1);
}

}  // namespace

CSealWriter::CSealWriter(std::shared_ptr<const CSealKey> pKey) : m_pKey(std::move(pKey)) {}

CSealWriter::~CSealWriter() = default;

bool CSealWriter::Open(CFileSystem& fileSystem, const std::string& strDayFile,
                       std::uint64_t nDaySize, const CLocalTime& now, bool& bMade,
                       std::string& strWhy) {
  m_pFile.reset();
  m_strDayFile = strDayFile;
  bMade = false;
  m_pDayHash = std::make_unique<CBlake2b512>();
  if (!m_pDayHash->IsOpen())
    m_pDayHash.reset();
  m_nDayHashed = 0;
  m_strNotice.clear();
  const std::string strSealPath = strDayFile + ".seal";
  bool bExisted = false;
  CIoResult opened;
  std::unique_ptr<CFile> pFile = fileSystem.OpenAlways(strSealPath, bExisted, opened);
  if (!pFile) {
    strWhy = opened.Kind() == CIoResult::EKind::kInUse
                 ? "another logger seals " + strDayFile + "; the lines of this one are not sealed"
                 : opened.Why();
    return false;
  }
  std::uint64_t nSize = 0;
  if (const CIoResult sized = pFile->GetSize(nSize); !sized) {
    strWhy = sized.Why();
    return false;
  }
  m_nCheckpointSeconds = SealSeconds(now);
  m_nLastSeconds = m_nCheckpointSeconds;
  m_nLastTime = SealTime(now);
  m_bFinal = false;
  // An empty seal takes this way whether it was just made or was there before with nothing in it;
  // bMade tells the two apart.
  if (nSize == 0) {
    const std::string header = MakeHeader(m_pKey->KeyId());
    m_pFile = std::move(pFile);
    m_nSealWritten = 0;
    if (!Write(header, strWhy)) {
      m_pFile.reset();
      return false;
    }
    // The chain starts from the header, which is made from the key id, so what the checkpoints
    // sign depends on it from the first record on.
    m_chain = StartChain(header);
    m_nRecords = 0;
    m_nCheckpointed = 0;
    m_nSealedEnd = 0;
    m_chainWritten = m_chain;
    m_nRecordsWritten = 0;
    m_nCheckpointedWritten = 0;
    m_strPending.clear();
    bMade = !bExisted;
    if (nDaySize > 0)
      TellUnsealed(CountFileLines(strDayFile, nDaySize));
    return true;
  }
  // The seal goes on from where it stands only when all of it fits the day file: a seal that
  // does not is evidence, kept as it is for --verify to name what changed.
  const CSealCheck check = CheckSealRecords(strDayFile, *m_pKey);
  if (check.bOtherKey) {
    strWhy = strDayFile + " is sealed by another key; its new lines are not sealed";
    return false;
  }
  if (!check.bRecordsMatch) {
    strWhy = "the seal of " + strDayFile + " does not fit it (" + check.strText +
             "); its new lines are not sealed";
    return false;
  }
  // With 1000 bytes of whole entries in a seal of 1020, the last 20 belong to a torn one. They go
  // before anything is appended, or the new entries would stand out of step behind them.
  if (check.nSealBytes < nSize) {
    if (const CIoResult cut = pFile->Truncate(check.nSealBytes); !cut) {
      strWhy = cut.Why();
      return false;
    }
  }
  m_nSealWritten = check.nSealBytes;
  m_chain = check.chain;
  m_nRecords = check.nRecords;
  m_nCheckpointed = check.nCheckpointed;
  m_nSealedEnd = check.nSealedEnd;
  m_lastRecord = check.lastRecord;
  // The cut is a change to the file too, so the next Sync has to run even when no record was
  // added.
  m_bUnsynced = check.nSealBytes < nSize;
  m_chainWritten = m_chain;
  m_nRecordsWritten = m_nRecords;
  m_nCheckpointedWritten = m_nCheckpointed;
  m_strPending.clear();
  m_pFile = std::move(pFile);
  if (check.nUnsealedLines > 0)
    TellUnsealed(check.nUnsealedLines);
  if (check.nCheckpointTime != 0 && SealSeconds(check.nCheckpointTime) > m_nLastSeconds) {
    AddNotice("the clock (" + FormatSealTime(SealTime(now)) +
              ") is behind the last checkpoint of " + strDayFile + " (" +
              FormatSealTime(check.nCheckpointTime) +
              "): set back, or the end of summer time; its seal goes on");
  }
  return true;
}

void CSealWriter::TellUnsealed(std::uint64_t nLines) {
  AddNotice(m_strDayFile + " has " + std::to_string(nLines) + (nLines == 1 ? " line" : " lines") +
            " that no seal covers");
}

void CSealWriter::AddNotice(const std::string& strText) {
  m_strNotice += m_strNotice.empty() ? strText : "; " + strText;
}

std::string CSealWriter::TakeNotice() {
  return std::exchange(m_strNotice, std::string());
}

bool CSealWriter::FitsDayFile(std::uint64_t nSize, std::string_view tail,
                              std::string& strWhy) const {
  if (!m_pFile || m_nSealedEnd == 0)
    return true;
  if (nSize < m_nSealedEnd) {
    strWhy = m_strDayFile + " was replaced or cut under its seal: it has " + std::to_string(nSize) +
             " bytes, its sealed records reach byte " + std::to_string(m_nSealedEnd);
    return false;
  }
  // The last sealed record, when the bytes read from the end of the file reach back to it.
  const std::uint64_t nRecordAt = m_nSealedEnd - kRecordSizeSealed;
  // tail has to be the file's last bytes and no longer than nSize, or this wraps round. With 374
  // bytes, a sealed end of 340 and a tail of 100, the tail starts at 274 and the last record at
  // 306, so hashing starts 32 bytes into the tail.
  const std::uint64_t nTailAt = nSize - tail.size();
  if (nRecordAt < nTailAt)
    return true;
  CRecordHash hash{};
  HashRecord(nRecordAt, tail.data() + (nRecordAt - nTailAt), kRecordSizeSealed, hash);
  if (hash == m_lastRecord)
    return true;
  strWhy = m_strDayFile + " was replaced or changed under its seal: its last sealed record (byte " +
           std::to_string(nRecordAt) + ") is not the one sealed";
  return false;
}

bool CSealWriter::IsInPlace(std::string& strWhy) const {
  if (!m_pFile)
    return true;
  const std::string strSealPath = m_strDayFile + ".seal";
  std::error_code error;
  // Asked by path, since the open handle can go on reaching a file that was moved away. Entries
  // still waiting in memory are not part of the size expected.
  const std::uint64_t nSize = std::filesystem::file_size(strSealPath, error);
  if (error) {
    strWhy = strSealPath + " was removed while it was in use";
    return false;
  }
  if (nSize != m_nSealWritten) {
    strWhy = strSealPath + " was replaced while it was in use (" + std::to_string(nSize) +
             " bytes, not the " + std::to_string(m_nSealWritten) + " written)";
    return false;
  }
  return true;
}

bool CSealWriter::Write(const std::string& strBytes, std::string& strWhy) {
  std::size_t nWritten = 0;
  if (const CIoResult written = m_pFile->Write(strBytes.data(), strBytes.size(), nWritten);
      !written) {
    strWhy = written.Why();
    // What stayed of a part written counts, so that the seal's size keeps telling it in place.
    std::uint64_t nSize = 0;
    if (m_pFile->GetSize(nSize))
      m_nSealWritten = nSize;
    return false;
  }
  m_nSealWritten += strBytes.size();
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
  // The checkpoint is encoded twice: this first form goes into the message to sign, and the
  // second, below, carries the signature. Nothing reaches strEntries when signing fails.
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
  // The order counts: the chain takes in this record before a checkpoint copies it, and the
  // record's entry is queued ahead of the checkpoint's, so the checkpoint covers it.
  AdvanceChain(m_chain, hash);
  ++m_nRecords;
  m_nSealedEnd = nOffset + nSize;
  m_lastRecord = hash;
  char acEntry[kRecordEntrySize];
  EncodeRecordEntry(nOffset, hash, acEntry);
  m_strPending.append(acEntry, sizeof acEntry);
  m_bFinal = false;
  const std::int64_t nSeconds = SealSeconds(now);
  if (nSeconds < m_nLastSeconds) {
    // The checkpoints go on in the order of their records; the step is told, and the next
    // checkpoint by time comes a whole interval after it.
    AddNotice("the clock went back from " + FormatSealTime(m_nLastTime) + " to " +
              FormatSealTime(SealTime(now)) + " while " + m_strDayFile +
              " was sealed (set back, or the end of summer time); its seal goes on");
    // Without this the next timed checkpoint would wait for the clock to catch up. With the last
    // one at second 1000 and the clock now at 400, the interval is counted from 400, not from
    // 1000.
    m_nCheckpointSeconds = std::min(m_nCheckpointSeconds, nSeconds);
  }
  m_nLastSeconds = nSeconds;
  m_nLastTime = SealTime(now);
  // Reaching either limit makes a checkpoint due. The time is looked at only when a record comes,
  // so a quiet spell brings no checkpoint until the next record or Close.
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

bool CSealWriter::MakeDaySignature(std::uint64_t nSize, const std::string& strComment,
                                   std::string& strSignature, std::string& strWhy) {
  // What came after the last record stored (another program's lines) is read as it stands.
  if (m_pDayHash && HashFileBytes(m_strDayFile, m_nDayHashed, &nSize, *m_pDayHash))
    return MakeMinisigOfDigest(m_pDayHash->Final(), *m_pKey, strComment, strSignature, strWhy);
  // Taken when there is no running hash or the rest could not be added to it. That one may have
  // taken in part of the rest, so a new hash starts at byte 0.
  CBlake2b512 hash;
  if (!HashFileBytes(m_strDayFile, 0, &nSize, hash)) {
    strWhy = "cannot read " + m_strDayFile;
    return false;
  }
  return MakeMinisigOfDigest(hash.Final(), *m_pKey, strComment, strSignature, strWhy);
}

bool CSealWriter::WritePending(std::string& strWhy) {
  if (m_strPending.empty())
    return true;
  if (Write(m_strPending, strWhy)) {
    m_strPending.clear();
    // These marks move only after a write that succeeded. With 100 records written and 3 waiting,
    // a failed write takes the count from 103 back to 100, and the chain to its value at that
    // point.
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
  // Entries are written first, since a sync covers only what was written. When that fails, earlier
  // writes are still synced, and the reason given is the one from the write.
  if (!WritePending(strWhy)) {
    (void)m_pFile->Sync();
    m_bUnsynced = false;
    return false;
  }
  if (!m_bUnsynced)
    return true;
  m_bUnsynced = false;
  const CIoResult synced = m_pFile->Sync();
  if (!synced)
    strWhy = synced.Why();
  return synced.IsOk();
}

bool CSealWriter::Close(const CLocalTime& now, bool bDayEnded, std::string& strWhy) {
  if (!m_pFile)
    return true;
  bool bOk = true;
  const std::uint8_t nFlags = kFinalFlag | (bDayEnded ? kDayEndFlag : 0);
  // When signing the checkpoint fails, the record entries stay queued, and the Sync below still
  // writes them, without a final checkpoint after them.
  if (!m_bFinal && WriteCheckpoint(nFlags, now, m_strPending, strWhy) && WritePending(strWhy)) {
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
  // The day as it stands, for checking with minisign alone. Its comment names what it vouches
  // for: the file's first bytes, the records this key sealed, and the bytes it did not.
  std::error_code error;
  // The size is read once and bounds both the comment's scope and the hash, so lines that another
  // program adds meanwhile fall outside the signature.
  const std::uint64_t nSize = std::filesystem::file_size(m_strDayFile, error);
  if (error) {
    strWhy = "cannot sign " + m_strDayFile + ": " + error.message();
    return false;
  }
  if (nSize < m_nSealedEnd) {
    strWhy = "cannot sign " + m_strDayFile + ": it is shorter than its seal";
    return false;
  }
  CDayScope scope;
  scope.nBytes = nSize;
  scope.nRecords = m_nRecords;
  scope.nUnsealedBytes = nSize - m_nRecords * kRecordSizeSealed;
  const std::string strComment = MakeDayComment(BaseName(m_strDayFile), scope, m_pKey->KeyIdText(),
                                                FormatSealTime(SealTime(now)));
  std::string strSignature;
  // The signature is complete in memory before the file is replaced, so a failure to read or sign
  // leaves an earlier .minisig as it was.
  return MakeDaySignature(nSize, strComment, strSignature, strWhy) &&
         ReplaceWholeFile(m_strDayFile + ".minisig", strSignature, EReplace::kDurable, strWhy);
}
