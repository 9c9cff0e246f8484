/*
 * Turns the parts of a seal into bytes and back, computes the hash chain over the records, and
 * converts checkpoint times. A writer starts with MakeHeader and StartChain, then for each record
 * calls HashRecord, puts the result in an entry and passes the same full hash to AdvanceChain.
 * Checkpoints carry the chain value reached so far, and CheckpointMessage builds the text to sign
 * or verify. Nothing here keeps state or does file access; buffers must have the sizes that the
 * header's constants give.
 */
#include "seal/SealFormat.h"

#include <cstdio>
#include <cstring>

namespace seal {

// nBytes may be at most 8, and higher bytes of nValue are dropped: 0x0102 in 2 bytes becomes 02
// 01.
void PutLittleEndian(std::uint64_t nValue, std::size_t nBytes, char* pDest) {
  for (std::size_t i = 0; i < nBytes; ++i)
    pDest[i] = static_cast<char>((nValue >> (8 * i)) & 0xFF);
}

std::uint64_t GetLittleEndian(const char* pSource, std::size_t nBytes) {
  std::uint64_t nValue = 0;
  // Starts at the last byte, the most significant. The cast to an unsigned byte keeps a char such
  // as 0xFF from spreading its sign over the whole value.
  for (std::size_t i = nBytes; i-- > 0;)
    nValue = (nValue << 8) | static_cast<std::uint8_t>(pSource[i]);
  return nValue;
}

std::string MakeHeader(const CSealKeyId& keyId) {
  std::string header(kHeaderSize, '\0');
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  std::memcpy(header.data() + kMagic.size(), keyId.data(), keyId.size());
  return header;
}

CSha256 StartChain(std::string_view header) {
  CSha256 chain{};
  Sha256Of(header.data(), header.size(), nullptr, 0, chain);
  return chain;
}

// With the offset in the hash, equal records at different places hash differently.
void HashRecord(std::uint64_t nOffset, const char* pRecord, std::size_t nSize, CRecordHash& hash) {
  char acOffset[8];
  PutLittleEndian(nOffset, sizeof acOffset, acOffset);
  Sha256Of(acOffset, sizeof acOffset, pRecord, nSize, hash);
}

void AdvanceChain(CSha256& chain, const CRecordHash& hash) {
  CSha256 next{};
  Sha256Of(chain.data(), chain.size(), hash.data(), hash.size(), next);
  chain = next;
}

// The tag, 7 offset bytes and 16 hash bytes fill the 24. An offset above kMaxOffset would lose its
// top byte.
void EncodeRecordEntry(std::uint64_t nOffset, const CRecordHash& hash, char* pEntry) {
  pEntry[0] = kRecordTag;
  PutLittleEndian(nOffset, 7, pEntry + 1);
  std::memcpy(pEntry + 8, hash.data(), kHashSize);
}

// pHash points into pEntry, so it lasts only as long as that buffer, and just kHashSize bytes may
// be read there. The tag is left to the caller.
void DecodeRecordEntry(const char* pEntry, std::uint64_t& nOffset, const std::uint8_t*& pHash) {
  nOffset = GetLittleEndian(pEntry + 1, 7);
  pHash = reinterpret_cast<const std::uint8_t*>(pEntry + 8);
}

// Count, time and chain sit at 8, 16 and 24, so the signed part ends at 24 + 32 = 56. Bytes 2 to 7
// stay zero but are signed as well.
std::string EncodeCheckpoint(const CCheckpoint& checkpoint) {
  std::string bytes(kCheckpointSize, '\0');
  bytes[0] = kCheckpointTag;
  bytes[1] = static_cast<char>(checkpoint.nFlags);
  PutLittleEndian(checkpoint.nCount, 8, bytes.data() + 8);
  PutLittleEndian(checkpoint.nTime, 8, bytes.data() + 16);
  std::memcpy(bytes.data() + 24, checkpoint.chain.data(), checkpoint.chain.size());
  std::memcpy(bytes.data() + kSignedSize, checkpoint.signature.data(), checkpoint.signature.size());
  return bytes;
}

// Only unpacks: neither the tag nor the signature is checked here.
void DecodeCheckpoint(const char* pEntry, CCheckpoint& checkpoint) {
  checkpoint.nFlags = static_cast<std::uint8_t>(pEntry[1]);
  checkpoint.nCount = GetLittleEndian(pEntry + 8, 8);
  checkpoint.nTime = GetLittleEndian(pEntry + 16, 8);
  std::memcpy(checkpoint.chain.data(), pEntry + 24, checkpoint.chain.size());
  std::memcpy(checkpoint.signature.data(), pEntry + kSignedSize, checkpoint.signature.size());
}

std::string CheckpointMessage(const CSealKeyId& keyId, std::string_view signedBytes) {
  std::string message(kCheckpointContext);
  message.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
  // The cut lets a caller pass a whole encoded checkpoint; its signature bytes never enter the
  // message.
  message.append(signedBytes.substr(0, kSignedSize));
  return message;
}

// Two decimal digits per part: 2024-03-05 07:08:09 becomes 20240305070809. Later times therefore
// give larger numbers.
std::uint64_t SealTime(const CLocalTime& t) {
  std::uint64_t nTime = static_cast<std::uint64_t>(t.nYear);
  for (const int nPart : {t.nMonth, t.nDay, t.nHour, t.nMinute, t.nSecond})
    nTime = nTime * 100 + static_cast<std::uint64_t>(nPart);
  return nTime;
}

std::int64_t SealSeconds(const CLocalTime& t) {
  // Days from the civil date (H. Hinnant's algorithm).
  const int nYear = t.nYear - (t.nMonth <= 2 ? 1 : 0);
  // Subtracting 399 rounds negative years down: year -1 falls in era -1 as year 399 of it.
  const int nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
  const int nYearOfEra = nYear - nEra * 400;
  // Years are counted from March, which puts the leap day last. 1 January 1970 is day 306 of year
  // 1969, and nDays comes to 4 * 146097 + 135080 - 719468 = 0.
  const int nDayOfYear = (153 * (t.nMonth + (t.nMonth > 2 ? -3 : 9)) + 2) / 5 + t.nDay - 1;
  const int nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
  const std::int64_t nDays = std::int64_t{nEra} * 146097 + nDayOfEra - 719468;
  return nDays * 86400 + t.nHour * 3600 + t.nMinute * 60 + t.nSecond;
}

std::int64_t SealSeconds(std::uint64_t nTime) {
  CLocalTime t;
  t.nYear = static_cast<int>(nTime / 10000000000 % 10000);
  t.nMonth = static_cast<int>(nTime / 100000000 % 100);
  t.nDay = static_cast<int>(nTime / 1000000 % 100);
  t.nHour = static_cast<int>(nTime / 10000 % 100);
  t.nMinute = static_cast<int>(nTime / 100 % 100);
  t.nSecond = static_cast<int>(nTime % 100);
  return SealSeconds(t);
}

// The remainders bound every part, so the text is always 19 characters; impossible dates are
// printed as they stand.
std::string FormatSealTime(std::uint64_t nTime) {
  char szText[32];
  std::snprintf(szText, sizeof szText, "%04u-%02u-%02u %02u:%02u:%02u",
                static_cast<unsigned>(nTime / 10000000000 % 10000),
                static_cast<unsigned>(nTime / 100000000 % 100),
                static_cast<unsigned>(nTime / 1000000 % 100),
                static_cast<unsigned>(nTime / 10000 % 100),
                static_cast<unsigned>(nTime / 100 % 100), static_cast<unsigned>(nTime % 100));
  return szText;
}

}  // namespace seal
