/*
 * Wraps libgcrypt for SHA-256, BLAKE2b-512, random bytes and Ed25519 keys. Making a key pair,
 * opening a BLAKE2b-512 hash and loading a key each go through InitSealCrypto first, which sets
 * the library up once per process. Keys, messages and signatures travel to and from the library as
 * S-expressions, which are built here, used and released again. A CEd25519Key owns up to two of
 * them: SetPublic or SetSecret must succeed before Verify, and SetSecret before Sign.
 */
#include "seal/SealCrypto.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace {

std::string ErrorText(const char* pszWhat, gcry_error_t nError) {
  return std::string(pszWhat) + ": " + gcry_strerror(nError);
}

// The header holds the library's handles as void*, which keeps gcrypt.h out of it; this turns one
// back.
gcry_sexp_t AsSexp(void* p) {
  return static_cast<gcry_sexp_t>(p);
}

// The bytes of one element of an S-expression, e.g. "q" of a key or "r" of a signature,
// which must be exactly nSize long.
bool TakeBytes(gcry_sexp_t pList, const char* pszToken, std::uint8_t* pDest, std::size_t nSize) {
  // The search returns a new list that this function owns, so each path after a hit must release
  // it.
  gcry_sexp_t pItem = gcry_sexp_find_token(pList, pszToken, 0);
  if (pItem == nullptr)
    return false;
  std::size_t nLength = 0;
  // Element 0 is the token itself and element 1 its value. pData points into pItem, so the copy
  // has to come before the release.
  const char* pData = gcry_sexp_nth_data(pItem, 1, &nLength);
  const bool bOk = pData != nullptr && nLength == nSize;
  if (bOk)
    std::memcpy(pDest, pData, nSize);
  gcry_sexp_release(pItem);
  return bOk;
}

}  // namespace

// A failed version check is remembered too: the once flag is spent after the first call, so later
// calls return false without trying again. Threads that arrive during the setup wait in call_once
// and then read the finished bReady.
bool InitSealCrypto(std::string& strWhy) {
  static std::once_flag once;
  static bool bReady = false;
  std::call_once(once, [] {
    // Secure memory is for keys typed at a prompt; ours sits in a file beside the logger.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr)
      return;
    (void)gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    (void)gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    bReady = true;
  });
  if (!bReady)
    strWhy = std::string("the cryptography library is older than ") + GCRYPT_VERSION;
  return bReady;
}

void Sha256Of(const void* pFirst, std::size_t nFirst, const void* pSecond, std::size_t nSecond,
              CSha256& digest) {
  // Zeroing the array matters because each descriptor also has an offset field, which must be 0
  // for hashing to start at the first byte.
  gcry_buffer_t aPieces[2] = {};
  aPieces[0].data = const_cast<void*>(pFirst);
  aPieces[0].len = nFirst;
  aPieces[1].data = const_cast<void*>(pSecond);
  aPieces[1].len = nSecond;
  (void)gcry_md_hash_buffers(GCRY_MD_SHA256, 0, digest.data(), aPieces, 2);
}

void RandomBytes(void* pBuffer, std::size_t nBytes) {
  gcry_randomize(pBuffer, nBytes, GCRY_STRONG_RANDOM);
}

// Rely on seed and publicKey only after true: the public half is copied first, so it may already
// be overwritten when taking the secret half fails.
bool GenerateEd25519(CEd25519Seed& seed, CEd25519Public& publicKey, std::string& strWhy) {
  if (!InitSealCrypto(strWhy))
    return false;
  gcry_sexp_t pParams = nullptr;
  gcry_error_t nError =
      gcry_sexp_build(&pParams, nullptr, "(genkey (ecc (curve Ed25519)(flags eddsa)))");
  gcry_sexp_t pPair = nullptr;
  if (nError == 0)
    nError = gcry_pk_genkey(&pPair, pParams);
  // Releasing a null expression does nothing, so this also holds when the build failed.
  gcry_sexp_release(pParams);
  if (nError != 0) {
    strWhy = ErrorText("cannot make a key pair", nError);
    return false;
  }
  const bool bOk = TakeBytes(pPair, "q", publicKey.data(), publicKey.size()) &&
                   TakeBytes(pPair, "d", seed.data(), seed.size());
  gcry_sexp_release(pPair);
  if (!bOk)
    strWhy = "cannot make a key pair: the library gave it in an unknown form";
  return bOk;
}

// A constructor has no result to return, so any failure leaves m_pContext null. Write then ignores
// its input and Final returns 64 zero bytes, which look like a digest; callers must ask IsOpen
// before they use one.
CBlake2b512::CBlake2b512() {
  std::string strWhy;
  gcry_md_hd_t pContext = nullptr;
  if (InitSealCrypto(strWhy) && gcry_md_open(&pContext, GCRY_MD_BLAKE2B_512, 0) == 0)
    m_pContext = pContext;
}

CBlake2b512::~CBlake2b512() {
  if (m_pContext != nullptr)
    gcry_md_close(static_cast<gcry_md_hd_t>(m_pContext));
}

void CBlake2b512::Write(const void* pBytes, std::size_t nBytes) {
  if (m_pContext != nullptr)
    gcry_md_write(static_cast<gcry_md_hd_t>(m_pContext), pBytes, nBytes);
}

std::array<std::uint8_t, 64> CBlake2b512::Final() {
  std::array<std::uint8_t, 64> digest{};
  if (m_pContext != nullptr) {
    // Reading finalises the hash, so every Write has to come before it. The bytes belong to the
    // context, hence the copy.
    const unsigned char* pDigest =
        gcry_md_read(static_cast<gcry_md_hd_t>(m_pContext), GCRY_MD_BLAKE2B_512);
    if (pDigest != nullptr)
      std::memcpy(digest.data(), pDigest, digest.size());
  }
  return digest;
}

CEd25519Key::~CEd25519Key() {
  Release();
}

// Nulling the pointers makes a second call harmless, as when the destructor follows a failed
// SetSecret.
void CEd25519Key::Release() {
  gcry_sexp_release(AsSexp(m_pPublic));
  gcry_sexp_release(AsSexp(m_pSecret));
  m_pPublic = nullptr;
  m_pSecret = nullptr;
}

// The old key pair is dropped before anything can fail, so after false the object holds no key at
// all, not the previous one.
bool CEd25519Key::SetPublic(const CEd25519Public& publicKey, std::string& strWhy) {
  Release();
  if (!InitSealCrypto(strWhy))
    return false;
  gcry_sexp_t pKey = nullptr;
  // Each %b takes two arguments, an int length and then a pointer, which is why the size is cast.
  const gcry_error_t nError =
      gcry_sexp_build(&pKey, nullptr, "(public-key (ecc (curve Ed25519)(flags eddsa)(q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data());
  if (nError != 0) {
    strWhy = ErrorText("cannot use the public key", nError);
    return false;
  }
  m_pPublic = pKey;
  return true;
}

// SetPublic must run first: it clears both halves, and the trial signature below is verified with
// the public one. On any failure both halves are released, so a key that failed the check cannot
// be left behind to verify with.
bool CEd25519Key::SetSecret(const CEd25519Seed& seed, const CEd25519Public& publicKey,
                            std::string& strWhy) {
  if (!SetPublic(publicKey, strWhy))
    return false;
  gcry_sexp_t pKey = nullptr;
  const gcry_error_t nError = gcry_sexp_build(
      &pKey, nullptr, "(private-key (ecc (curve Ed25519)(flags eddsa)(q %b)(d %b)))",
      static_cast<int>(publicKey.size()), publicKey.data(), static_cast<int>(seed.size()),
      seed.data());
  if (nError == 0)
    m_pSecret = pKey;
  // A seed that does not give this public key is a damaged key file: one signature proves it.
  CEd25519Signature signature{};
  if (nError != 0 || !Sign("key check", signature, strWhy) || !Verify("key check", signature)) {
    strWhy = nError != 0 ? ErrorText("cannot use the secret key", nError)
                         : "the secret key does not match its public key";
    Release();
    return false;
  }
  return true;
}

// The library hashes the message itself with SHA-512, as Ed25519 defines, so the message goes in
// whole. The signature is r in bytes 0 to 31 and s in bytes 32 to 63, the order in which Verify
// takes it apart.
bool CEd25519Key::Sign(std::string_view message, CEd25519Signature& signature,
                       std::string& strWhy) const {
  if (m_pSecret == nullptr) {
    strWhy = "no secret key to sign with";
    return false;
  }
  gcry_sexp_t pData = nullptr;
  gcry_error_t nError =
      gcry_sexp_build(&pData, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data());
  gcry_sexp_t pSignature = nullptr;
  if (nError == 0)
    nError = gcry_pk_sign(&pSignature, pData, AsSexp(m_pSecret));
  gcry_sexp_release(pData);
  if (nError != 0) {
    strWhy = ErrorText("cannot sign", nError);
    return false;
  }
  const bool bOk = TakeBytes(pSignature, "r", signature.data(), 32) &&
                   TakeBytes(pSignature, "s", signature.data() + 32, 32);
  gcry_sexp_release(pSignature);
  if (!bOk)
    strWhy = "cannot sign: the library gave the signature in an unknown form";
  return bOk;
}

// The data expression must match the one in Sign, or good signatures would fail. A missing key or
// a failed build gives false just like a wrong signature, so the caller cannot tell them apart.
bool CEd25519Key::Verify(std::string_view message, const CEd25519Signature& signature) const {
  if (m_pPublic == nullptr)
    return false;
  gcry_sexp_t pData = nullptr;
  gcry_sexp_t pSignature = nullptr;
  gcry_error_t nError =
      gcry_sexp_build(&pData, nullptr, "(data (flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data());
  if (nError == 0)
    nError = gcry_sexp_build(&pSignature, nullptr, "(sig-val (eddsa (r %b)(s %b)))", 32,
                             signature.data(), 32, signature.data() + 32);
  if (nError == 0)
    nError = gcry_pk_verify(pSignature, pData, AsSexp(m_pPublic));
  gcry_sexp_release(pData);
  gcry_sexp_release(pSignature);
  return nError == 0;
}
