#pragma once

#include <string>

#include "seal/CSealKey.h"

// The text of "<file>.minisig" for strFile as it is now, in minisign's prehashed form
// ("ED": Ed25519 over the file's BLAKE2b-512), so that "minisign -Vm FILE -P KEY" verifies
// it. strTrustedComment is signed too and must be one line. false, with strWhy, when the file
// cannot be read or the key cannot sign.
bool MakeMinisig(const std::string& strFile, const CSealKey& key,
                 const std::string& strTrustedComment, std::string& strSignature,
                 std::string& strWhy);
