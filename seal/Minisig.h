#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "seal/CSealKey.h"
#include "seal/SealCrypto.h"

// The text of "<file>.minisig" for strFile as it is now, in minisign's prehashed form
// ("ED": Ed25519 over the file's BLAKE2b-512), so that "minisign -Vm FILE -P KEY" verifies
// it. strTrustedComment is signed too and must be one line. false, with strWhy, when the file
// cannot be read or the key cannot sign.
bool MakeMinisig(const std::string& strFile, const CSealKey& key,
                 const std::string& strTrustedComment, std::string& strSignature,
                 std::string& strWhy);

// The same for a file whose BLAKE2b-512 is known already.
bool MakeMinisigOfDigest(const std::array<std::uint8_t, 64>& digest, const CSealKey& key,
                         const std::string& strTrustedComment, std::string& strSignature,
                         std::string& strWhy);

// Feeds the bytes of strFile from nFrom up to nTo, or up to its end when nTo is null, into
// hash. false when they cannot be read, or fewer are there.
bool HashFileBytes(const std::string& strFile, std::uint64_t nFrom, const std::uint64_t* pnTo,
                   CBlake2b512& hash);

// What a day's signature vouches for, as its trusted comment states it (signed with it): the
// day file's first nBytes, of which nRecords records are sealed by the key and the other bytes
// are not (lines from before the seal, another logger's or another program's).
struct CDayScope {
  std::uint64_t nBytes = 0;
  std::uint64_t nRecords = 0;
  std::uint64_t nUnsealedBytes = 0;
  bool bBytesKnown = false;  // false for an older comment, which vouches for the whole file
};
std::string MakeDayComment(std::string_view strName, const CDayScope& scope,
                           std::string_view strKeyId, std::string_view strTime);
// false for a comment that is not a day's.
bool ParseDayComment(std::string_view comment, CDayScope& scope);

// A day file checked against the text of its "<file>.minisig" with the key.
enum class EDaySignature {
  kFits,
  kUnreadable,    // not a signature of minisign's prehashed form
  kOtherKey,      // made by another key: not checked
  kBadSignature,  // its comment or its signature does not verify: made up or changed
  kShorter,       // the file is shorter than the bytes it vouches for: cut back
  kDiffers,       // the bytes it vouches for are not the ones signed
};
struct CDaySignatureCheck {
  EDaySignature eResult = EDaySignature::kUnreadable;
  CDayScope scope;
  std::string strKeyId;  // of the key that made it, as minisign prints it
};
// nFileSize is the file's size as the caller found it.
CDaySignatureCheck CheckDaySignature(const std::string& strFile, std::uint64_t nFileSize,
                                     std::string_view minisigText, const CSealKey& key);
