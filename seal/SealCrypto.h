#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The cryptography of the seals, behind a small interface: libgcrypt does all of it.
// Every function may be called from any thread; the library is set up at the first call.

using CSha256 = std::array<std::uint8_t, 32>;
using CEd25519Public = std::array<std::uint8_t, 32>;
using CEd25519Seed = std::array<std::uint8_t, 32>;
using CEd25519Signature = std::array<std::uint8_t, 64>;

// false, with strWhy, when the library is older than the one built against.
bool InitSealCrypto(std::string& strWhy);

// SHA-256 of two pieces, one after the other (no allocation: safe at the line rate).
void Sha256Of(const void* pFirst, std::size_t nFirst, const void* pSecond, std::size_t nSecond,
              CSha256& digest);

// nBytes random bytes for keys and key ids.
void RandomBytes(void* pBuffer, std::size_t nBytes);

// A new Ed25519 key pair. false, with strWhy, when the library cannot make one.
bool GenerateEd25519(CEd25519Seed& seed, CEd25519Public& publicKey, std::string& strWhy);

// BLAKE2b-512, fed piece by piece. A failure to open shows in IsOpen.
class CBlake2b512 {
 public:
  CBlake2b512();
  ~CBlake2b512();
  CBlake2b512(const CBlake2b512&) = delete;
  CBlake2b512& operator=(const CBlake2b512&) = delete;
  bool IsOpen() const { return m_pContext != nullptr; }
  void Write(const void* pBytes, std::size_t nBytes);
  std::array<std::uint8_t, 64> Final();

 private:
  void* m_pContext = nullptr;  // gcry_md_hd_t
};

// An Ed25519 key ready to sign or to verify with: the library's form of it is made once.
class CEd25519Key {
 public:
  CEd25519Key() = default;
  ~CEd25519Key();
  CEd25519Key(const CEd25519Key&) = delete;
  CEd25519Key& operator=(const CEd25519Key&) = delete;

  // A key that verifies only, or one that signs too (the seed is the secret).
  bool SetPublic(const CEd25519Public& publicKey, std::string& strWhy);
  bool SetSecret(const CEd25519Seed& seed, const CEd25519Public& publicKey, std::string& strWhy);

  bool Sign(std::string_view message, CEd25519Signature& signature, std::string& strWhy) const;
  bool Verify(std::string_view message, const CEd25519Signature& signature) const;

 private:
  void Release();
  void* m_pPublic = nullptr;  // gcry_sexp_t
  void* m_pSecret = nullptr;  // gcry_sexp_t, null for a key that only verifies
};
