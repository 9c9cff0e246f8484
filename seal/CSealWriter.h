#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "seal/CSealKey.h"
#include "seal/SealCrypto.h"

// The seal of one day file as the store appends to it: "<day file>.seal" stays open, and held
// against a second writer, from Open to Close. Worker thread only.
class CSealWriter {
 public:
  explicit CSealWriter(std::shared_ptr<const CSealKey> pKey);
  ~CSealWriter();
  CSealWriter(const CSealWriter&) = delete;
  CSealWriter& operator=(const CSealWriter&) = delete;

  // Takes up the seal of strDayFile, which has nDaySize bytes now; the seal is made when there
  // is none; an existing one is checked against the day file first, and a cut-off entry at its
  // end is cut off. false, with strWhy for a user, when the file cannot be sealed: another
  // logger holds its seal, or the seal does not fit the file (altered, or another key's).
  // bMade tells a seal made just now, whose name its folder must keep. Lines of the day file
  // that no seal covers, and a clock behind the seal's last checkpoint, are told in TakeNotice.
  bool Open(CFileSystem& fileSystem, const std::string& strDayFile, std::uint64_t nDaySize,
            const CLocalTime& now, bool& bMade, std::string& strWhy);
  bool IsOpen() const { return m_pFile != nullptr; }
  // Whether the day file, of nSize bytes and ending in tail, is still the one sealed: not
  // shorter than its sealed records, and its last sealed record, when tail reaches back to
  // it, the one sealed. false, with strWhy, when it was replaced (a mv) or cut.
  bool FitsDayFile(std::uint64_t nSize, std::string_view tail, std::string& strWhy) const;
  // Whether "<day file>.seal" is still there as written: false, with strWhy, when it was
  // removed or another file (an older copy) was put in its place.
  bool IsInPlace(std::string& strWhy) const;
  // What the writer found that a user should hear of once (lines no seal covers, a step back
  // of the clock); empty when nothing. Clears it.
  std::string TakeNotice();
  const std::string& GetDayFile() const { return m_strDayFile; }

  // Seals the record of nSize bytes just stored at nOffset of the day file, with a signed
  // checkpoint when one is due. The entries wait in memory for Sync, which writes them with
  // one system write per pass.
  bool AddRecord(std::uint64_t nOffset, const char* pRecord, std::size_t nSize,
                 const CLocalTime& now, std::string& strWhy);
  // Writes the waiting entries and puts the seal on the disk; true when nothing waited. Entries
  // that cannot be written are dropped whole, and the seal goes on from the last written one,
  // so their records stay unsealed.
  bool Sync(std::string& strWhy);
  // The last, final checkpoint, synced; then "<day file>.minisig" of the day file as it is,
  // and the seal is let go of. bDayEnded marks the checkpoint as the one that closes the day
  // (no logger adds to it afterwards) rather than a stop. false, with strWhy, when any of it
  // failed.
  bool Close(const CLocalTime& now, bool bDayEnded, std::string& strWhy);

 private:
  bool WriteCheckpoint(std::uint8_t nFlags, const CLocalTime& now, std::string& strEntries,
                       std::string& strWhy);
  bool Write(const std::string& strBytes, std::string& strWhy);
  bool WritePending(std::string& strWhy);
  void HashDay(std::uint64_t nOffset, const char* pRecord, std::size_t nSize);
  bool MakeDaySignature(std::uint64_t nSize, const std::string& strComment,
                        std::string& strSignature, std::string& strWhy);
  void TellUnsealed(std::uint64_t nLines);
  void AddNotice(const std::string& strText);

  std::shared_ptr<const CSealKey> m_pKey;
  std::unique_ptr<CFile> m_pFile;  // null while closed
  std::string m_strDayFile;
  CSha256 m_chain{};
  std::uint64_t m_nRecords = 0;
  std::uint64_t m_nCheckpointed = 0;      // records that the last checkpoint covers
  std::int64_t m_nCheckpointSeconds = 0;  // when it was made, as SealSeconds counts
  std::int64_t m_nLastSeconds = 0;        // the last reading of the clock, to see it go back
  std::uint64_t m_nLastTime = 0;          // the same as SealTime keeps it
  std::uint64_t m_nSealedEnd = 0;         // the end of the last sealed record in the day file
  CSha256 m_lastRecord{};                 // that record's full hash
  std::uint64_t m_nSealWritten = 0;       // bytes of the seal on the disk (written, not pending)
  std::string m_strNotice;                // see TakeNotice
  bool m_bFinal = false;                  // the last entry is a final checkpoint
  bool m_bUnsynced = false;
  std::string m_strPending;  // entries not written yet
  // The day file's BLAKE2b-512 as it grows, so that its .minisig costs no second reading of
  // the whole day at the stop: bytes [0, m_nDayHashed) are in it. Null once a reading failed.
  std::unique_ptr<CBlake2b512> m_pDayHash;
  std::uint64_t m_nDayHashed = 0;
  // Where the seal stands on the disk, for going back to when waiting entries are lost.
  CSha256 m_chainWritten{};
  std::uint64_t m_nRecordsWritten = 0;
  std::uint64_t m_nCheckpointedWritten = 0;
};
