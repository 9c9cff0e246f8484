#pragma once

#include <string>
#include <vector>

#include "app/CRecentFileList.h"

// The recent-file list in the registry, below HKEY_CURRENT_USER\Software under the
// framework's key.
class CWin32RecentFileStore final : public CRecentFileStore {
 public:
  std::vector<std::string> Load() override;
  void Store(const std::vector<std::string>& files, std::size_t nCount) override;
  // The file system's own comparison: names differ in case only are the same file.
  bool IsSameFile(const std::string& strA, const std::string& strB) const override;
};
