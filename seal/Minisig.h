#pragma once

#include <array>
#include <cstdint>
#include <string>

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
