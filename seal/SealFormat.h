#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "seal/CSealKey.h"
#include "seal/SealCrypto.h"

// The layout of "<day file>.seal" (docs/seal-format.md): a header, then one entry per sealed
// record and a signed checkpoint now and then, all little-endian.
//
//   header      24 bytes  "TSSEAL1\n", key id (8), zero (8)
//   record      24 bytes  'R', the record's byte offset in the day file (7), its hash (16)
//   checkpoint 120 bytes  'C', flags (1), zero (6), record count (8), time (8), chain (32),
//                         signature (64) over kCheckpointContext, key id and bytes 0..55
//
// A record's hash is SHA-256(offset as 8 bytes, the record's 34 bytes), cut to 16 bytes; the
// chain is SHA-256(the chain before, the record's full hash), starting from SHA-256(header).
namespace seal {

inline constexpr std::string_view kMagic{"TSSEAL1\n", 8};
inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kRecordEntrySize = 24;
inline constexpr std::size_t kCheckpointSize = 120;
inline constexpr std::size_t kSignedSize = 56;  // the checkpoint's bytes before its signature
inline constexpr std::size_t kHashSize = 16;    // of a record's hash, in its entry
inline constexpr char kRecordTag = 'R';
inline constexpr char kCheckpointTag = 'C';
inline constexpr std::uint8_t kFinalFlag = 1;  // the logger let go of the file after it
// With kFinalFlag: it let go because the day was over (its first pass after midnight), not at a
// stop or a change of folder. Lines after such a checkpoint are no logger's. Older seals never
// set it, so their last checkpoint reads as a stop.
inline constexpr std::uint8_t kDayEndFlag = 2;
inline constexpr std::string_view kCheckpointContext{"TallyScribe seal checkpoint\0", 28};
inline constexpr std::uint64_t kMaxOffset = (std::uint64_t{1} << 56) - 1;
// Checkpoints: every this many records, and this long after the last one while lines come.
inline constexpr std::uint64_t kCheckpointRecords = 1000;
inline constexpr std::int64_t kCheckpointSeconds = 60;

using CRecordHash = CSha256;

struct CCheckpoint {
  std::uint8_t nFlags = 0;
  std::uint64_t nCount = 0;  // records sealed before it, in this seal
  std::uint64_t nTime = 0;   // local time as the number YYYYMMDDhhmmss
  CSha256 chain{};
  CEd25519Signature signature{};
};

std::string MakeHeader(const CSealKeyId& keyId);
// The chain's value before the first record.
CSha256 StartChain(std::string_view header);

// The full hash of a record of nSize bytes at nOffset in the day file.
void HashRecord(std::uint64_t nOffset, const char* pRecord, std::size_t nSize, CRecordHash& hash);
void AdvanceChain(CSha256& chain, const CRecordHash& hash);

void EncodeRecordEntry(std::uint64_t nOffset, const CRecordHash& hash, char* pEntry);
void DecodeRecordEntry(const char* pEntry, std::uint64_t& nOffset, const std::uint8_t*& pHash);

// The checkpoint's bytes; the message its signature covers.
std::string EncodeCheckpoint(const CCheckpoint& checkpoint);
void DecodeCheckpoint(const char* pEntry, CCheckpoint& checkpoint);
std::string CheckpointMessage(const CSealKeyId& keyId, std::string_view signedBytes);

// A time as the checkpoints keep it, and back to "YYYY-MM-DD hh:mm:ss".
std::uint64_t SealTime(const CLocalTime& t);
std::string FormatSealTime(std::uint64_t nTime);
// Seconds since 1970-01-01 of a local reading, or of a checkpoint's time: for the distance
// between two of them, and for telling that the clock went back.
std::int64_t SealSeconds(const CLocalTime& t);
std::int64_t SealSeconds(std::uint64_t nTime);

void PutLittleEndian(std::uint64_t nValue, std::size_t nBytes, char* pDest);
std::uint64_t GetLittleEndian(const char* pSource, std::size_t nBytes);

}  // namespace seal
