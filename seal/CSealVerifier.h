#pragma once

#include <cstdint>
#include <string>

#include "seal/CSealKey.h"
#include "seal/SealCrypto.h"

// What a check of a day file against its seal found. The numbers are the exit codes of
// "tallyscribe --verify" (2 is its usage error); a worse one has the larger number.
enum class ESealVerdict {
  kIntact = 0,
  kWarning = 1,  // every sealed record is intact, but some lines are not sealed (yet)
  kAltered = 3,
  kCannotCheck = 4,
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
  CSha256 chain{};
};

// Checks strDayFile against strDayFile + ".seal" with the public key. Reads both files once,
// front to back, in large blocks, without an allocation per record.
CSealCheck VerifySeal(const std::string& strDayFile, const CSealKey& key);
