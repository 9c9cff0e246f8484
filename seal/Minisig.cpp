#include "seal/Minisig.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/RegularFile.h"
#include "seal/Base64.h"
#include "seal/SealCrypto.h"

namespace {

constexpr std::size_t kBlock = 4 << 20;

std::string_view AsText(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

bool HashFileBytes(const std::string& strFile, std::uint64_t nFrom, const std::uint64_t* pnTo,
                   CBlake2b512& hash) {
  CFileOpen found;
  const std::unique_ptr<CReadFile> pFile = OpenReadFile(strFile, found);
  if (!pFile || !hash.IsOpen())
    return false;
  if (pnTo != nullptr && *pnTo < nFrom)
    return false;
  std::uint64_t nLeft = pnTo != nullptr ? *pnTo - nFrom : UINT64_MAX;
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, kBlock)));
  for (std::uint64_t nAt = nFrom; nLeft > 0;) {
    std::size_t nGot = 0;
    if (!pFile->ReadAt(nAt, block.data(),
                       static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, block.size())),
                       nGot))
      return false;
    if (nGot == 0)
      break;
    hash.Write(block.data(), nGot);
    nAt += nGot;
    nLeft -= nGot;
  }
  return pnTo == nullptr || nLeft == 0;
}

bool MakeMinisig(const std::string& strFile, const CSealKey& key,
                 const std::string& strTrustedComment, std::string& strSignature,
                 std::string& strWhy) {
  CBlake2b512 hash;
  if (!HashFileBytes(strFile, 0, nullptr, hash)) {
    strWhy = "cannot read " + strFile;
    return false;
  }
  return MakeMinisigOfDigest(hash.Final(), key, strTrustedComment, strSignature, strWhy);
}

bool MakeMinisigOfDigest(const std::array<std::uint8_t, 64>& digest, const CSealKey& key,
                         const std::string& strTrustedComment, std::string& strSignature,
                         std::string& strWhy) {
  CEd25519Signature signature{};
  if (!key.Sign(AsText(digest.data(), digest.size()), signature, strWhy))
    return false;
  // The global signature covers the file's signature and the trusted comment.
  const std::string strSigned(AsText(signature.data(), signature.size()));
  CEd25519Signature global{};
  if (!key.Sign(strSigned + strTrustedComment, global, strWhy))
    return false;
  std::string line("ED");
  line.append(reinterpret_cast<const char*>(key.KeyId().data()), key.KeyId().size());
  line += strSigned;
  strSignature = "untrusted comment: signature from TallyScribe seal key " + key.KeyIdText() +
                 "\n" + EncodeBase64(line) + "\ntrusted comment: " + strTrustedComment + "\n" +
                 EncodeBase64(AsText(global.data(), global.size())) + "\n";
  return true;
}
