#include "seal/CSealKey.h"

#include <cstdio>
#include <cstring>

#include "platform/WholeFile.h"
#include "seal/Base64.h"

namespace {

constexpr std::size_t kMaxKeyFile = 4096;
constexpr std::string_view kSecretComment = "untrusted comment: TallyScribe seal secret key\n";
constexpr std::string_view kSecretTag = "TS";  // our own layout: tag, id, seed, public key
constexpr std::string_view kPublicTag = "Ed";  // minisign's: tag, id, public key

// The first line that is neither empty nor a comment, without its line end.
std::string_view KeyLine(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nEnd = text.find('\n');
    std::string_view line = text.substr(0, nEnd);
    text = nEnd == std::string_view::npos ? std::string_view() : text.substr(nEnd + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ')
      line.remove_prefix(1);
    if (!line.empty() && line.rfind("untrusted comment:", 0) != 0)
      return line;
  }
  return {};
}

}  // namespace

std::string FormatKeyId(const CSealKeyId& keyId) {
  std::string text;
  char szByte[3];
  for (std::size_t i = keyId.size(); i-- > 0;) {
    std::snprintf(szByte, sizeof szByte, "%02X", keyId[i]);
    text += szByte;
  }
  return text;
}

std::string CSealKey::KeyIdText() const {
  return FormatKeyId(m_keyId);
}

std::string CSealKey::PublicKeyText() const {
  std::string bytes(kPublicTag);
  bytes.append(reinterpret_cast<const char*>(m_keyId.data()), m_keyId.size());
  bytes.append(reinterpret_cast<const char*>(m_public.data()), m_public.size());
  return "untrusted comment: minisign public key " + KeyIdText() + "\n" + EncodeBase64(bytes) +
         "\n";
}

std::shared_ptr<const CSealKey> CSealKey::FromPublicText(std::string_view text,
                                                         std::string& strWhy) {
  std::string bytes;
  const std::size_t nSize = kPublicTag.size() + 8 + 32;
  if (!DecodeBase64(KeyLine(text), bytes) || bytes.size() != nSize ||
      bytes.compare(0, kPublicTag.size(), kPublicTag) != 0) {
    strWhy = "it is not a minisign public key";
    return nullptr;
  }
  auto pKey = std::make_shared<CSealKey>();
  std::memcpy(pKey->m_keyId.data(), bytes.data() + 2, 8);
  std::memcpy(pKey->m_public.data(), bytes.data() + 10, 32);
  if (!pKey->m_key.SetPublic(pKey->m_public, strWhy))
    return nullptr;
  return pKey;
}

std::shared_ptr<const CSealKey> CSealKey::FromPublicFileOrText(const std::string& strKey,
                                                               std::string& strWhy) {
  std::string strText;
  bool bMissing = false;
  std::string strReadWhy;
  if (ReadKeyFile(strKey, kMaxKeyFile, strText, bMissing, strReadWhy))
    return FromPublicText(strText, strWhy);
  // Not a file: the key itself, as minisign's -P takes it (Windows refuses its characters as a
  // name, so every failed read is tried so).
  std::string strKeyWhy;
  if (auto pKey = FromPublicText(strKey, strKeyWhy))
    return pKey;
  strWhy = bMissing ? strReadWhy + ", nor is it a public key" : strReadWhy;
  return nullptr;
}

std::shared_ptr<const CSealKey> CSealKey::LoadPublic(const std::string& strFolder, bool& bMissing,
                                                     std::string& strWhy) {
  std::string strText;
  if (!ReadKeyFile(strFolder + kPublicFile, kMaxKeyFile, strText, bMissing, strWhy))
    return nullptr;
  std::string strKeyWhy;
  auto pKey = FromPublicText(strText, strKeyWhy);
  if (!pKey)
    strWhy = "cannot use " + strFolder + kPublicFile + ": " + strKeyWhy;
  return pKey;
}

std::shared_ptr<const CSealKey> CSealKey::LoadOrCreate(const std::string& strFolder,
                                                       std::string& strWhy,
                                                       std::string* pstrNotice) {
  const std::string strSecretPath = strFolder + kSecretFile;
  const std::string strPublicPath = strFolder + kPublicFile;
  const std::size_t nSize = kSecretTag.size() + 8 + 32 + 32;
  std::string strText;
  bool bMissing = false;
  if (!ReadKeyFile(strSecretPath, kMaxKeyFile, strText, bMissing, strWhy)) {
    if (!bMissing)
      return nullptr;
    // The first start: a new pair. Another logger making one at the same moment wins or
    // loses the race as a whole, and both then use the one that is there.
    CEd25519Seed seed{};
    CEd25519Public publicKey{};
    CSealKeyId keyId{};
    if (!GenerateEd25519(seed, publicKey, strWhy))
      return nullptr;
    RandomBytes(keyId.data(), keyId.size());
    std::string bytes(kSecretTag);
    bytes.append(reinterpret_cast<const char*>(keyId.data()), keyId.size());
    bytes.append(reinterpret_cast<const char*>(seed.data()), seed.size());
    bytes.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
    strText = std::string(kSecretComment) + EncodeBase64(bytes) + "\n";
    bool bExisted = false;
    if (!CreateKeyFile(strSecretPath, strText, true, bExisted, strWhy))
      return nullptr;
    if (bExisted && !ReadKeyFile(strSecretPath, kMaxKeyFile, strText, bMissing, strWhy))
      return nullptr;
  } else {
    // A secret others could read vouches for little: it is made the owner's again, and said.
    std::string strWas;
    if (!KeepKeyFilePrivate(strSecretPath, strWas, strWhy))
      return nullptr;
    if (!strWas.empty() && pstrNotice != nullptr)
      *pstrNotice = strSecretPath + " could be read by others (" + strWas +
                    "); it is now readable by its owner alone. If someone else read it, make a "
                    "new key pair";
  }
  std::string bytes;
  if (!DecodeBase64(KeyLine(strText), bytes) || bytes.size() != nSize ||
      bytes.compare(0, kSecretTag.size(), kSecretTag) != 0) {
    strWhy = "cannot use " + strSecretPath + ": it is not a TallyScribe seal key";
    return nullptr;
  }
  auto pKey = std::make_shared<CSealKey>();
  CEd25519Seed seed{};
  std::memcpy(pKey->m_keyId.data(), bytes.data() + 2, 8);
  std::memcpy(seed.data(), bytes.data() + 10, 32);
  std::memcpy(pKey->m_public.data(), bytes.data() + 42, 32);
  std::string strKeyWhy;
  if (!pKey->m_key.SetSecret(seed, pKey->m_public, strKeyWhy)) {
    strWhy = "cannot use " + strSecretPath + ": " + strKeyWhy;
    return nullptr;
  }
  pKey->m_bSecret = true;
  // The public half beside it, for an auditor to copy: made again if it was removed, and
  // rewritten when it is another key's (seal.key replaced).
  const std::string strPublicText = pKey->PublicKeyText();
  std::string strPublicOnDisk;
  std::string strPublicWhy;
  bool bPublicMissing = false;
  if (!ReadKeyFile(strPublicPath, kMaxKeyFile, strPublicOnDisk, bPublicMissing, strPublicWhy) ||
      strPublicOnDisk != strPublicText) {
    if (!ReplaceWholeFile(strPublicPath, strPublicText, EReplace::kDurable, strPublicWhy) &&
        pstrNotice != nullptr)
      *pstrNotice += (pstrNotice->empty() ? "" : "; ") + strPublicWhy;
  }
  return pKey;
}
