#include "seal/Minisig.h"

#include <fstream>
#include <vector>

#include "seal/Base64.h"
#include "seal/SealCrypto.h"

namespace {

constexpr std::size_t kBlock = 4 << 20;

std::string_view AsText(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

bool MakeMinisig(const std::string& strFile, const CSealKey& key,
                 const std::string& strTrustedComment, std::string& strSignature,
                 std::string& strWhy) {
  std::ifstream file(strFile, std::ios::binary);
  CBlake2b512 hash;
  if (!file.is_open() || !hash.IsOpen()) {
    strWhy = "cannot read " + strFile;
    return false;
  }
  std::vector<char> block(kBlock);
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    hash.Write(block.data(), static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad()) {
    strWhy = "cannot read " + strFile;
    return false;
  }
  const std::array<std::uint8_t, 64> digest = hash.Final();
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
