#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "seal/SealCrypto.h"

using CSealKeyId = std::array<std::uint8_t, 8>;

// The logger's own Ed25519 key: the pair that seals, or the public half that checks. The key
// id is minisign's: 8 random bytes that name the key in every seal and signature.
// Immutable once made, so one key may be shared by threads.
class CSealKey {
 public:
  static constexpr const char* kSecretFile = "seal.key";  // readable by the owner only
  static constexpr const char* kPublicFile = "seal.pub";  // minisign's public-key format

  // The key pair in strFolder (ending with its separator), made there at the first call, with
  // seal.pub rewritten whenever it is not the public half of seal.key. A seal.key that others
  // could read is made the owner's alone, and pstrNotice (when given) says so. Null, with
  // strWhy, when it can be neither read nor made.
  static std::shared_ptr<const CSealKey> LoadOrCreate(const std::string& strFolder,
                                                      std::string& strWhy,
                                                      std::string* pstrNotice = nullptr);
  // The public key that strFolder's seal.pub holds; never makes one. Null, with strWhy, and
  // bMissing when there is none.
  static std::shared_ptr<const CSealKey> LoadPublic(const std::string& strFolder, bool& bMissing,
                                                    std::string& strWhy);
  // A public key from minisign's public-key file text, or its base64 line alone.
  static std::shared_ptr<const CSealKey> FromPublicText(std::string_view text, std::string& strWhy);
  // A public key from a file, or from its base64 line given instead of a path.
  static std::shared_ptr<const CSealKey> FromPublicFileOrText(const std::string& strKey,
                                                              std::string& strWhy);

  const CSealKeyId& KeyId() const { return m_keyId; }
  bool CanSign() const { return m_bSecret; }
  // The key id as minisign prints it: 16 upper-case hex digits.
  std::string KeyIdText() const;
  // The public key in minisign's file format: a comment line, then the key in base64.
  std::string PublicKeyText() const;

  bool Sign(std::string_view message, CEd25519Signature& signature, std::string& strWhy) const {
    return m_key.Sign(message, signature, strWhy);
  }
  bool Verify(std::string_view message, const CEd25519Signature& signature) const {
    return m_key.Verify(message, signature);
  }

 private:
  CSealKeyId m_keyId{};
  CEd25519Public m_public{};
  CEd25519Key m_key;
  bool m_bSecret = false;
};

// The key id as minisign prints it (its bytes as a little-endian number, in upper-case hex).
std::string FormatKeyId(const CSealKeyId& keyId);
