/*
 * Makes and checks detached signatures in minisign's format, over a file's BLAKE2b-512 hash rather
 * than its bytes. One signature covers the hash; a second covers the first together with the
 * trusted comment. For a day file that comment also says how many leading bytes were signed, so
 * the check verifies the comment first, reads the length from it, and only then hashes that much
 * of the file. The text that MakeDayComment writes is what ParseDayComment searches, so the two
 * have to change together.
 */
#include "seal/Minisig.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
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

// Adds bytes nFrom up to, not including, *pnTo to hash, or up to the file's end when pnTo is null.
// An empty range succeeds if the file opens. After a false return the hash may hold part of the
// range, so the caller must not go on with it.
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
  // A file that ends before the bound is a failure: asked for 100 bytes of a file of 80, the loop
  // stops with nLeft at 20.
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
  // The line to encode is 2 bytes of algorithm, the key id and the 64-byte signature;
  // CheckDaySignature accepts it only at 74 bytes, which makes the key id 8.
  std::string line("ED");
  line.append(reinterpret_cast<const char*>(key.KeyId().data()), key.KeyId().size());
  line += strSigned;
  // The trusted comment must hold no line break, because SplitMinisig finds the parts by counting
  // lines.
  strSignature = "untrusted comment: signature from TallyScribe seal key " + key.KeyIdText() +
                 "\n" + EncodeBase64(line) + "\ntrusted comment: " + strTrustedComment + "\n" +
                 EncodeBase64(AsText(global.data(), global.size())) + "\n";
  return true;
}

namespace {

constexpr std::string_view kDayCommentLead = "TallyScribe day file ";
constexpr std::string_view kBytesMark = " bytes: ";
constexpr std::string_view kRecordsMark = " records sealed by key ";
constexpr std::string_view kUnsealedMark = " bytes not sealed by it";

// The number that ends just before nEnd in text; false when no digit is there.
bool NumberBefore(std::string_view text, std::size_t nEnd, std::uint64_t& nValue) {
  std::size_t nStart = nEnd;
  while (nStart > 0 && text[nStart - 1] >= '0' && text[nStart - 1] <= '9')
    --nStart;
  // Any number of 19 digits fits in 64 bits, so the limit keeps std::stoull from throwing on a
  // longer run of digits.
  if (nStart == nEnd || nEnd - nStart > 19)
    return false;
  nValue = std::stoull(std::string(text.substr(nStart, nEnd - nStart)));
  return true;
}

// The lines of a .minisig: untrusted comment, signature, trusted comment, global signature.
bool SplitMinisig(std::string_view text, std::string_view (&lines)[4]) {
  // Each of the four lines needs its line end, the last one too; a carriage return before it is
  // dropped, and text after the fourth line is ignored.
  for (std::string_view& line : lines) {
    const std::size_t nEnd = text.find('\n');
    if (nEnd == std::string_view::npos)
      return false;
    line = text.substr(0, nEnd);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    text.remove_prefix(nEnd + 1);
  }
  return true;
}

}  // namespace

// For 400 bytes with 10 records and 60 bytes unsealed, the text holds "400 bytes: 10 records
// sealed by key", then the key id and "60 bytes not sealed by it". Each number stands directly
// before its mark, where NumberBefore looks for it.
std::string MakeDayComment(std::string_view strName, const CDayScope& scope,
                           std::string_view strKeyId, std::string_view strTime) {
  std::string text(kDayCommentLead);
  text += strName;
  text += ", " + std::to_string(scope.nBytes) + std::string(kBytesMark) +
          std::to_string(scope.nRecords) + std::string(kRecordsMark);
  text += strKeyId;
  text += ", " + std::to_string(scope.nUnsealedBytes) + std::string(kUnsealedMark) + ", ";
  text += strTime;
  return text;
}

bool ParseDayComment(std::string_view comment, CDayScope& scope) {
  scope = CDayScope{};
  const std::size_t nRecords = comment.find(kRecordsMark);
  if (comment.rfind(kDayCommentLead, 0) != 0 || nRecords == std::string_view::npos ||
      !NumberBefore(comment, nRecords, scope.nRecords))
    return false;
  const std::size_t nBytes = comment.find(kBytesMark);
  if (nBytes == std::string_view::npos || nBytes > nRecords)
    return true;  // an older comment: the whole file
  const std::size_t nUnsealed = comment.find(kUnsealedMark, nRecords);
  // Once a byte count is announced, both it and the unsealed count must be readable; a comment
  // with only one of them is refused, not taken as the older form.
  scope.bBytesKnown = NumberBefore(comment, nBytes, scope.nBytes) &&
                      nUnsealed != std::string_view::npos &&
                      NumberBefore(comment, nUnsealed, scope.nUnsealedBytes);
  return scope.bBytesKnown;
}

CDaySignatureCheck CheckDaySignature(const std::string& strFile, std::uint64_t nFileSize,
                                     std::string_view minisigText, const CSealKey& key) {
  CDaySignatureCheck check;
  std::string_view lines[4];
  std::string signatureLine;
  std::string global;
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!SplitMinisig(minisigText, lines) || !DecodeBase64(lines[1], signatureLine) ||
      signatureLine.size() != 2 + 8 + 64 || signatureLine.compare(0, 2, "ED") != 0 ||
      lines[2].rfind(kTrusted, 0) != 0 || !DecodeBase64(lines[3], global) || global.size() != 64)
    return check;
  CSealKeyId keyId{};
  std::memcpy(keyId.data(), signatureLine.data() + 2, keyId.size());
  check.strKeyId = FormatKeyId(keyId);
  // Told apart before any verifying, since a signature by another key could only fail here;
  // strKeyId is already set, so the caller can name that key.
  if (keyId != key.KeyId()) {
    check.eResult = EDaySignature::kOtherKey;
    return check;
  }
  const std::string_view comment = lines[2].substr(kTrusted.size());
  const std::string_view signature = std::string_view(signatureLine).substr(10);
  CEd25519Signature globalSignature{};
  std::memcpy(globalSignature.data(), global.data(), globalSignature.size());
  // The comment decides how many bytes are hashed below, so it is verified before it is parsed.
  if (!key.Verify(std::string(signature) + std::string(comment), globalSignature)) {
    check.eResult = EDaySignature::kBadSignature;
    return check;
  }
  if (!ParseDayComment(comment, check.scope))
    return check;
  // A file may have grown since it was signed: with 400 bytes signed and 460 there now, only the
  // first 400 are hashed. An older comment without a count stands for the whole file.
  const std::uint64_t nBytes = check.scope.bBytesKnown ? check.scope.nBytes : nFileSize;
  if (nFileSize < nBytes) {
    check.eResult = EDaySignature::kShorter;
    return check;
  }
  CBlake2b512 hash;
  if (!HashFileBytes(strFile, 0, &nBytes, hash)) {
    check.eResult = EDaySignature::kUnreadable;
    return check;
  }
  const std::array<std::uint8_t, 64> digest = hash.Final();
  CEd25519Signature fileSignature{};
  std::memcpy(fileSignature.data(), signature.data(), fileSignature.size());
  check.eResult = key.Verify(AsText(digest.data(), digest.size()), fileSignature)
                      ? EDaySignature::kFits
                      : EDaySignature::kDiffers;
  return check;
}
