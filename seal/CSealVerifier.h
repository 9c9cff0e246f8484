#pragma once

#include <cstdint>
#include <string>

#include "seal/CSealKey.h"
#include "seal/SealCrypto.h"

// What a check of a day file against its seal found. The numbers are the exit codes of
// "tallyscribe --verify" (2 is its usage error); a worse one has the larger number.
enum class ESealVerdict {
  kIntact = 0,
  // Every sealed record is intact, but not every byte is vouched for: lines no seal covers,
  // records not signed yet, or the clock went back between checkpoints.
  kWarning = 1,
  kAltered = 3,      // what a seal or the day's signature vouches for was changed
  kCannotCheck = 4,  // no seal, not a day file, or sealed by a key other than the one given
};

struct CSealCheck {
  ESealVerdict eVerdict = ESealVerdict::kCannotCheck;
  std::string strText;  // one line for a user, without the file's name

  // Where the seal stands, for a logger that goes on sealing the file.
  std::uint64_t nRecords = 0;       // record entries in the seal
  std::uint64_t nSealedEnd = 0;     // the end of the last sealed record in the day file
  std::uint64_t nSealBytes = 0;     // the seal's whole entries; a torn one after them
  std::uint64_t nCheckpointed = 0;  // records that the last checkpoint covers
  std::uint64_t nCheckpointTime = 0;
  bool bRecordsMatch = false;  // every record entry and checkpoint fits the day file
  bool bOtherKey = false;      // the seal was made by another key than the one given
  CSha256 chain{};
  CSha256 lastRecord{};  // the full hash of the last sealed record
  // Bytes of the day file that no record entry covers, and the lines among them.
  std::uint64_t nUnsealedBytes = 0;
  std::uint64_t nUnsealedLines = 0;
};

// Checks strDayFile against strDayFile + ".seal" with the public key, and against its
// ".minisig" when there is one. Reads the seal once and the day file once for the seal, front
// to back, in large blocks, without an allocation per record; a .minisig costs one more reading.
CSealCheck VerifySeal(const std::string& strDayFile, const CSealKey& key);

// The seal alone, as a logger checks it before it seals on.
CSealCheck CheckSealRecords(const std::string& strDayFile, const CSealKey& key);

// Line ends in the first nTo bytes of a file (fewer when it is shorter).
std::uint64_t CountFileLines(const std::string& strFile, std::uint64_t nTo);
