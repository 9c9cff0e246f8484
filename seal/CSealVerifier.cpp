#include "seal/CSealVerifier.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/RegularFile.h"
#include "platform/WholeFile.h"
#include "seal/Minisig.h"
#include "seal/SealFormat.h"

namespace {

using namespace seal;

constexpr std::size_t kRecord = 34;  // every record the logger seals has this size
constexpr std::size_t kBlock = 4 << 20;
constexpr std::size_t kDiagnoseEntries = 64;        // following entries kept to name a change
constexpr std::uint64_t kInsertSearch = 64 * 1024;  // how far an inserted run is looked for
constexpr std::size_t kMaxSignatureFile = 4096;

// Sequential reads of a file in large blocks; Take hands out the next bytes in place.
class CBlockReader {
 public:
  bool Open(const std::string& strPath, CFileOpen& found) {
    m_pFile = OpenReadFile(strPath, found);
    m_buffer.resize(kBlock);
    return m_pFile != nullptr;
  }
  // The next nBytes, left in place for the next Take, or null when fewer are left (nLeft then
  // says how many).
  const char* Peek(std::size_t nBytes, std::size_t& nLeft) {
    const char* p = Take(nBytes, nLeft);
    if (p != nullptr) {
      m_nAt -= nBytes;
      m_nTaken -= nBytes;
    }
    return p;
  }
  // The next nBytes, or null when fewer are left (nLeft then says how many).
  const char* Take(std::size_t nBytes, std::size_t& nLeft) {
    if (m_nEnd - m_nAt < nBytes) {
      std::memmove(m_buffer.data(), m_buffer.data() + m_nAt, m_nEnd - m_nAt);
      m_nEnd -= m_nAt;
      m_nAt = 0;
      std::size_t nGot = 0;
      if (!m_bFailed && !m_pFile->ReadAt(m_nRead, m_buffer.data() + m_nEnd, kBlock - m_nEnd, nGot))
        m_bFailed = true;
      m_nRead += nGot;
      m_nEnd += nGot;
      if (m_nEnd < nBytes) {
        nLeft = m_nEnd;
        return nullptr;
      }
    }
    const char* p = m_buffer.data() + m_nAt;
    m_nAt += nBytes;
    m_nTaken += nBytes;
    return p;
  }
  std::uint64_t Taken() const { return m_nTaken; }
  bool Failed() const { return m_bFailed; }

 private:
  std::unique_ptr<CReadFile> m_pFile;
  std::uint64_t m_nRead = 0;
  bool m_bFailed = false;
  std::vector<char> m_buffer;
  std::size_t m_nAt = 0;
  std::size_t m_nEnd = 0;
  std::uint64_t m_nTaken = 0;
};

// The day file: a window that moves forward over the records, and reads anywhere for naming
// a change.
class CDayFile {
 public:
  bool Open(const std::string& strPath, CFileOpen& found) {
    m_pFile = OpenReadFile(strPath, found);
    if (!m_pFile || !m_pFile->GetSize(m_nSize))
      return false;
    m_window.resize(kBlock);
    return true;
  }
  std::uint64_t Size() const { return m_nSize; }
  // nBytes at nOffset, all inside the file; offsets only grow from call to call.
  const char* Window(std::uint64_t nOffset, std::size_t nBytes) {
    if (nOffset < m_nWindowAt || nOffset + nBytes > m_nWindowAt + m_nWindowSize) {
      m_nWindowAt = nOffset;
      m_nWindowSize = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, m_nSize - nOffset));
      if (!ReadAt(nOffset, m_window.data(), m_nWindowSize) || m_nWindowSize < nBytes) {
        m_nWindowSize = 0;
        return nullptr;
      }
    }
    return m_window.data() + (nOffset - m_nWindowAt);
  }
  bool ReadAt(std::uint64_t nOffset, char* pDest, std::size_t nBytes) {
    if (nOffset + nBytes > m_nSize)
      return false;
    std::size_t nRead = 0;
    return m_pFile->ReadAt(nOffset, pDest, nBytes, nRead) && nRead == nBytes;
  }
  // Line ends in [nFrom, nTo) just ahead of the records still to come: through the window.
  std::uint64_t CountLinesAhead(std::uint64_t nFrom, std::uint64_t nTo) {
    if (nTo - nFrom > kBlock / 2)
      return CountLines(nFrom, nTo);
    const std::size_t nBytes = static_cast<std::size_t>(nTo - nFrom);
    const char* p = Window(nFrom, nBytes);
    return p == nullptr ? CountLines(nFrom, nTo)
                        : static_cast<std::uint64_t>(std::count(p, p + nBytes, '\n'));
  }
  // Line ends in [nFrom, nTo), read in pieces.
  std::uint64_t CountLines(std::uint64_t nFrom, std::uint64_t nTo) {
    std::uint64_t nLines = 0;
    std::vector<char> piece(64 * 1024);
    while (nFrom < nTo) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), nTo - nFrom));
      if (!ReadAt(nFrom, piece.data(), n))
        break;
      nLines += static_cast<std::uint64_t>(std::count(piece.begin(), piece.begin() + n, '\n'));
      nFrom += n;
    }
    return nLines;
  }

 private:
  std::unique_ptr<CReadFile> m_pFile;
  std::uint64_t m_nSize = 0;
  std::vector<char> m_window;
  std::uint64_t m_nWindowAt = 0;
  std::size_t m_nWindowSize = 0;
};

struct CEntry {
  std::uint64_t nOffset = 0;
  std::uint8_t acHash[kHashSize] = {};
};

std::string Plural(std::uint64_t n, const char* pszOne, const char* pszMany) {
  return std::to_string(n) + " " + (n == 1 ? pszOne : pszMany);
}

std::string RecordName(std::uint64_t nIndex, std::uint64_t nOffset) {
  return "record " + std::to_string(nIndex + 1) + " (byte " + std::to_string(nOffset) + ")";
}

// Whether the sealed record of entry sits at nAt in the day file.
bool Fits(CDayFile& file, const CEntry& entry, std::uint64_t nAt) {
  char acRecord[kRecord];
  if (!file.ReadAt(nAt, acRecord, kRecord))
    return false;
  CRecordHash hash{};
  HashRecord(entry.nOffset, acRecord, kRecord, hash);
  return std::memcmp(hash.data(), entry.acHash, kHashSize) == 0;
}

// Names the first change: entries[0] is the first sealed record that does not fit, nIndex its
// number, nTotal the records the seal holds.
std::string NameChange(CDayFile& file, const std::vector<CEntry>& entries, std::uint64_t nIndex,
                       std::uint64_t nTotal) {
  const CEntry& first = entries.front();
  const std::uint64_t nAt = first.nOffset;
  if (file.Size() < nAt + kRecord) {
    return "cut off at byte " + std::to_string(file.Size()) + ": sealed records " +
           std::to_string(nIndex + 1) + " to " + std::to_string(nTotal) + " are missing";
  }
  if (entries.size() > 1 && Fits(file, entries[1], nAt) && Fits(file, first, entries[1].nOffset))
    return "records " + std::to_string(nIndex + 1) + " and " + std::to_string(nIndex + 2) +
           " (bytes " + std::to_string(nAt) + " and " + std::to_string(entries[1].nOffset) +
           ") were swapped";
  for (std::size_t k = 1; k < entries.size(); ++k) {
    if (Fits(file, entries[k], nAt))
      return k == 1
                 ? RecordName(nIndex, nAt) + " was removed"
                 : "records " + std::to_string(nIndex + 1) + " to " + std::to_string(nIndex + k) +
                       " (from byte " + std::to_string(nAt) + ") were removed";
  }
  // Inserted bytes end in a line end, after which the sealed record comes whole.
  std::vector<char> ahead(
      static_cast<std::size_t>(std::min<std::uint64_t>(kInsertSearch, file.Size() - nAt)));
  if (file.ReadAt(nAt, ahead.data(), ahead.size())) {
    for (std::size_t i = 1; i + kRecord <= ahead.size(); ++i) {
      if (ahead[i - 1] == '\n' && Fits(file, first, nAt + i)) {
        const auto nLines = static_cast<std::uint64_t>(
            std::count(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
        return Plural(nLines, "line", "lines") + " (" + std::to_string(i) +
               " bytes) inserted at byte " + std::to_string(nAt) + ", before sealed record " +
               std::to_string(nIndex + 1);
      }
    }
  }
  return RecordName(nIndex, nAt) + " differs from the sealed one";
}

std::string KeyChange(const CSealKeyId& keyId) {
  return "cannot check with this key (sealed by key " + FormatKeyId(keyId) + "; give --public-key)";
}

}  // namespace

std::uint64_t CountFileLines(const std::string& strFile, std::uint64_t nTo) {
  CDayFile file;
  CFileOpen found;
  if (!file.Open(strFile, found))
    return 0;
  return file.CountLines(0, std::min(nTo, file.Size()));
}

CSealCheck CheckSealRecords(const std::string& strDayFile, const CSealKey& key) {
  CSealCheck check;
  const std::string strSealPath = strDayFile + ".seal";
  const auto result = [&check](ESealVerdict eVerdict, std::string strText) {
    check.eVerdict = eVerdict;
    check.strText = std::move(strText);
    return check;
  };
  std::error_code error;
  if (std::filesystem::is_directory(strDayFile, error))
    return result(ESealVerdict::kCannotCheck, "it is a folder, not a day file");
  CFileOpen found;
  CDayFile file;
  if (!file.Open(strDayFile, found))
    return result(ESealVerdict::kCannotCheck, "cannot read the file: " + found.strReason);
  CBlockReader seal;
  if (!seal.Open(strSealPath, found))
    return result(ESealVerdict::kCannotCheck, found.eFound == EFileFound::kMissing
                                                  ? "no seal (" + strSealPath + " cannot be read)"
                                                  : found.Why("read", strSealPath));

  std::size_t nLeft = 0;
  const char* pHeader = seal.Take(kHeaderSize, nLeft);
  if (pHeader == nullptr || std::memcmp(pHeader, kMagic.data(), kMagic.size()) != 0)
    return result(ESealVerdict::kCannotCheck, strSealPath + " is not a seal");
  CSealKeyId keyId{};
  std::memcpy(keyId.data(), pHeader + kMagic.size(), keyId.size());
  // Nothing is known to be changed: the key given is only not the one that sealed.
  if (keyId != key.KeyId()) {
    check.bOtherKey = true;
    return result(ESealVerdict::kCannotCheck, KeyChange(keyId));
  }
  const std::string header(pHeader, kHeaderSize);
  check.chain = StartChain(header);
  check.nSealBytes = kHeaderSize;

  std::optional<std::string> failure;  // a fault of the seal itself
  std::vector<CEntry> diagnose;        // from the first record that does not fit
  std::uint64_t nFirstBad = 0;
  std::uint64_t nGapBytes = 0;
  std::uint64_t nGapLines = 0;
  std::uint8_t nLastFlags = 0;  // of the last checkpoint, when no record came after it
  bool bTorn = false;
  std::uint64_t nLastTime = 0;
  std::string strClockBack;  // the first step back of the checkpoints' clock
  std::string lastSigned;    // the last checkpoint, whose signature is checked at the end
  std::string strLastAfter;
  for (;;) {
    const char* pTag = seal.Peek(1, nLeft);
    if (pTag == nullptr)
      break;
    const std::size_t nSize = *pTag == kRecordTag       ? kRecordEntrySize
                              : *pTag == kCheckpointTag ? kCheckpointSize
                                                        : 0;
    if (nSize == 0) {
      failure = "the seal is damaged at its byte " + std::to_string(check.nSealBytes);
      break;
    }
    const char* pEntry = seal.Take(nSize, nLeft);
    if (pEntry == nullptr) {
      bTorn = true;  // a write cut short: the logger cuts it off when it opens the seal again
      break;
    }
    if (*pTag == kRecordTag) {
      CEntry entry;
      const std::uint8_t* pHash = nullptr;
      DecodeRecordEntry(pEntry, entry.nOffset, pHash);
      std::memcpy(entry.acHash, pHash, kHashSize);
      if (diagnose.empty()) {
        if (entry.nOffset < check.nSealedEnd) {
          failure = "the seal is damaged: record " + std::to_string(check.nRecords + 1) +
                    " lies before the one sealed before it";
          break;
        }
        const char* pRecord =
            file.Size() >= entry.nOffset + kRecord ? file.Window(entry.nOffset, kRecord) : nullptr;
        CRecordHash hash{};
        if (pRecord != nullptr)
          HashRecord(entry.nOffset, pRecord, kRecord, hash);
        if (pRecord == nullptr || std::memcmp(hash.data(), pHash, kHashSize) != 0) {
          nFirstBad = check.nRecords;
          diagnose.push_back(entry);
        } else {
          if (entry.nOffset > check.nSealedEnd) {
            nGapBytes += entry.nOffset - check.nSealedEnd;
            nGapLines += file.CountLinesAhead(check.nSealedEnd, entry.nOffset);
          }
          AdvanceChain(check.chain, hash);
          check.lastRecord = hash;
          check.nSealedEnd = entry.nOffset + kRecord;
        }
      } else if (diagnose.size() < kDiagnoseEntries) {
        diagnose.push_back(entry);
      }
      ++check.nRecords;
      nLastFlags = 0;
    } else if (diagnose.empty()) {
      CCheckpoint checkpoint;
      DecodeCheckpoint(pEntry, checkpoint);
      const std::string strAfter = "the checkpoint after record " + std::to_string(check.nRecords);
      const auto signedHere = [&] {
        return key.Verify(CheckpointMessage(keyId, std::string_view(pEntry, kSignedSize)),
                          checkpoint.signature);
      };
      // Checkpoints are ordered by the records they count, which only grow: the clock may
      // step back (the end of summer time, a clock set back) without any change.
      if (checkpoint.nCount != check.nRecords) {
        failure = signedHere() ? strAfter + " is a replayed one (signed for " +
                                     Plural(checkpoint.nCount, "record", "records") + " at " +
                                     FormatSealTime(checkpoint.nTime) + ")"
                               : strAfter + " has a bad signature";
        break;
      }
      if (checkpoint.chain != check.chain) {
        failure = "the records before " + strAfter + " do not match it (the seal was rewritten)";
        break;
      }
      if (checkpoint.nTime < nLastTime && strClockBack.empty())
        strClockBack = "the clock went back at " + strAfter + " (from " +
                       FormatSealTime(nLastTime) + " to " + FormatSealTime(checkpoint.nTime) + ")";
      // The chain ties every checkpoint to the records before it, so the last one's signature
      // vouches for all of them: only that one is checked, at the end (one check costs more
      // than a thousand records).
      lastSigned.assign(pEntry, kCheckpointSize);
      strLastAfter = strAfter;
      nLastTime = checkpoint.nTime;
      check.nCheckpointed = checkpoint.nCount;
      check.nCheckpointTime = checkpoint.nTime;
      nLastFlags = checkpoint.nFlags;
    }
    check.nSealBytes += nSize;
  }
  if (seal.Failed())
    return result(ESealVerdict::kCannotCheck, "cannot read " + strSealPath);
  if (!failure && !lastSigned.empty()) {
    CCheckpoint last;
    DecodeCheckpoint(lastSigned.data(), last);
    if (!key.Verify(CheckpointMessage(keyId, std::string_view(lastSigned).substr(0, kSignedSize)),
                    last.signature))
      failure = strLastAfter + " has a bad signature";
  }
  if (failure)
    return result(ESealVerdict::kAltered, *failure);
  if (!diagnose.empty())
    return result(ESealVerdict::kAltered, NameChange(file, diagnose, nFirstBad, check.nRecords));
  check.bRecordsMatch = true;

  std::string strText = Plural(check.nCheckpointed, "record", "records") + " sealed";
  strText += check.nCheckpointTime != 0
                 ? ", last checkpoint " + FormatSealTime(check.nCheckpointTime)
                 : std::string(", no checkpoint yet");
  const std::uint64_t nUnsigned = check.nRecords - check.nCheckpointed;
  const std::uint64_t nTrailing = file.Size() - check.nSealedEnd;
  const std::uint64_t nTrailingLines =
      nTrailing > 0 ? file.CountLines(check.nSealedEnd, file.Size()) : 0;
  check.nUnsealedBytes = nGapBytes + nTrailing;
  check.nUnsealedLines = nGapLines + nTrailingLines;
  // Only the logger that closed the day seals it: bytes after that are no logger's.
  if (nTrailing > 0 && (nLastFlags & kDayEndFlag) != 0)
    return result(ESealVerdict::kAltered,
                  Plural(nTrailingLines, "line", "lines") + " (" + std::to_string(nTrailing) +
                      " bytes) added after the seal closed the day at byte " +
                      std::to_string(check.nSealedEnd));
  std::string strWarning;
  if (nUnsigned > 0)
    strWarning += "; " + Plural(nUnsigned, "record", "records") +
                  " after the last checkpoint are not sealed yet";
  if (nGapBytes > 0)
    strWarning +=
        "; " + Plural(nGapLines, "line", "lines") + " (" + std::to_string(nGapBytes) +
        " bytes) before or between the sealed records are not sealed (lines from before the "
        "seal, or another logger's or program's)";
  if (nTrailing > 0) {
    strWarning += "; " + Plural(nTrailingLines, "line", "lines") + " at the end (from byte " +
                  std::to_string(check.nSealedEnd) + ") are not sealed";
    if ((nLastFlags & kFinalFlag) != 0)
      strWarning += " (stored after the sealing logger stopped: another logger's or program's)";
  }
  if (bTorn)
    strWarning += "; the seal ends in a cut-off entry";
  if (!strClockBack.empty())
    strWarning += "; " + strClockBack;
  if (!strWarning.empty())
    return result(ESealVerdict::kWarning, strText + strWarning);
  return result(ESealVerdict::kIntact, "intact: " + strText);
}

CSealCheck VerifySeal(const std::string& strDayFile, const CSealKey& key) {
  CSealCheck check = CheckSealRecords(strDayFile, key);
  if (check.eVerdict == ESealVerdict::kAltered || check.eVerdict == ESealVerdict::kCannotCheck)
    return check;
  const std::string strSignaturePath = strDayFile + ".minisig";
  std::string strText;
  bool bMissing = false;
  std::string strWhy;
  if (!ReadKeyFile(strSignaturePath, kMaxSignatureFile, strText, bMissing, strWhy)) {
    if (bMissing)
      return check;  // a day still being logged has none yet
    check.eVerdict = ESealVerdict::kWarning;
    check.strText += "; its day signature was not checked (" + strWhy + ")";
    return check;
  }
  std::error_code error;
  const std::uint64_t nSize = std::filesystem::file_size(strDayFile, error);
  const CDaySignatureCheck day = CheckDaySignature(strDayFile, error ? 0 : nSize, strText, key);
  const auto altered = [&check](std::string strWhat) {
    check.eVerdict = ESealVerdict::kAltered;
    check.strText = std::move(strWhat);
    return check;
  };
  const std::string strSigned = std::to_string(day.scope.nBytes) + " bytes";
  switch (day.eResult) {
    case EDaySignature::kFits:
      break;
    case EDaySignature::kBadSignature:
      return altered("its day signature (.minisig) has a bad signature");
    case EDaySignature::kShorter:
      return altered("cut back: the day signature (.minisig) vouches for " + strSigned +
                     ", the file has " + std::to_string(nSize));
    case EDaySignature::kDiffers:
      if (day.scope.bBytesKnown)
        return altered("the file's first " + strSigned +
                       " are not the ones its day signature (.minisig) vouches for");
      // An older signature names no byte count: it covers the file as it was, which may have
      // grown since (a restart that logged on), so a difference proves nothing.
      check.eVerdict = ESealVerdict::kWarning;
      check.strText +=
          "; its day signature (of an older version) does not fit the file as it "
          "is now";
      return check;
    case EDaySignature::kOtherKey:
      check.eVerdict = ESealVerdict::kWarning;
      check.strText +=
          "; its day signature is by another key (" + day.strKeyId + ") and was not checked";
      return check;
    case EDaySignature::kUnreadable:
      check.eVerdict = ESealVerdict::kWarning;
      check.strText += "; its day signature (.minisig) cannot be read";
      return check;
  }
  // A file and its seal taken back together to an earlier checkpoint still fit each other.
  if (check.nRecords < day.scope.nRecords)
    return altered("the seal was cut back: " + Plural(check.nRecords, "record", "records") +
                   ", the day signature (.minisig) vouches for " +
                   std::to_string(day.scope.nRecords));
  return check;
}
