/*
 * Prints the logger's public seal key, or checks files against a public key and turns the outcome
 * into an exit code. RunSealCommand picks the path by options.bVerify: printing gets its key from
 * OwnKey, which may make the pair, while checking takes the key given in the options or else the
 * stored public half. Each way of getting a key reports failure as a null pointer with the reason
 * in strWhy, and RunSealCommand prints that reason and ends before any file is looked at.
 */
#include "app/cli/SealCommands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/DataDirectory.h"
#include "seal/CSealKey.h"
#include "seal/CSealVerifier.h"

namespace {

void Fail(const std::string& strText) {
  std::fprintf(stderr, "tallyscribe: %s\n", strText.c_str());
}

// The logger's own key pair, made at the first call like the logger's first start makes it.
std::shared_ptr<const CSealKey> OwnKey(std::string& strWhy) {
  std::string strDataDir;
  if (!PrepareDataDirectory(strDataDir)) {
    strWhy = "no data folder for the seal key";
    return nullptr;
  }
  std::string strNotice;
  auto pKey = CSealKey::LoadOrCreate(strDataDir, strWhy, &strNotice);
  // Told whether or not a key came back, and on stderr, so that stdout carries the key text alone.
  if (!strNotice.empty())
    Fail(strNotice);
  return pKey;
}

// The public half of the logger's own key, for checking: a verifier never makes a key.
std::shared_ptr<const CSealKey> OwnPublicKey(std::string& strWhy) {
  std::string strDataDir;
  // Starts true so that a data folder that could not be prepared ends in the same hint as an
  // absent key. Once LoadPublic clears it, the reason in strWhy stands.
  bool bMissing = true;
  std::shared_ptr<const CSealKey> pKey;
  if (PrepareDataDirectory(strDataDir))
    pKey = CSealKey::LoadPublic(strDataDir, bMissing, strWhy);
  if (!pKey && bMissing)
    strWhy = "no public key (give --public-key)";
  return pKey;
}

}  // namespace

int RunSealCommand(const CRunOptions& options) {
  const int kCannotCheck = static_cast<int>(ESealVerdict::kCannotCheck);
  std::string strWhy;
  if (!options.bVerify) {
    const std::shared_ptr<const CSealKey> pKey = OwnKey(strWhy);
    if (!pKey) {
      Fail("cannot print the public key: " + strWhy);
      return 1;
    }
    std::fputs(pKey->PublicKeyText().c_str(), stdout);
    return 0;
  }
  const std::shared_ptr<const CSealKey> pKey =
      options.strPublicKey ? CSealKey::FromPublicFileOrText(*options.strPublicKey, strWhy)
                           : OwnPublicKey(strWhy);
  if (!pKey) {
    Fail(options.strPublicKey
             ? "cannot check with the public key " + *options.strPublicKey + ": " + strWhy
             : "cannot check: " + strWhy);
    return kCannotCheck;
  }
  int nExit = 0;
  for (const std::string& strFile : options.verifyFiles) {
    const CSealCheck check = VerifySeal(strFile, *pKey);
    const char* pszVerdict = "";
    switch (check.eVerdict) {
      case ESealVerdict::kIntact:
        break;
      case ESealVerdict::kWarning:
        pszVerdict = "WARNING: ";
        break;
      case ESealVerdict::kAltered:
        pszVerdict = "ALTERED: ";
        break;
      case ESealVerdict::kCannotCheck:
        pszVerdict = "CANNOT CHECK: ";
        break;
    }
    std::printf("%s: %s%s\n", strFile.c_str(), pszVerdict, check.strText.c_str());
    // The verdict's number is the exit code and the highest wins: files giving 0, 3 and 1 return
    // 3. A bad file does not end the loop, so the later ones are still checked.
    nExit = std::max(nExit, static_cast<int>(check.eVerdict));
  }
  (void)std::fflush(stdout);
  return nExit;
}
