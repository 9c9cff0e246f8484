#include "platform/PrivateFile.h"

// The Windows build does not forward, the one use of a secret file; whether only its owner can
// read one would need its ACL checked, which nothing here needs yet.
bool ReadPrivateFile(const std::string& strPath, std::size_t, std::string& strContent,
                     std::string& strWhy) {
  strContent.clear();
  strWhy = "cannot read " + strPath + ": files that hold secrets are not read on Windows";
  return false;
}
