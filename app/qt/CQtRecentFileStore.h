#pragma once

#include <string>
#include <vector>

#include "app/CRecentFileList.h"

// The recent-file list in Qt's settings, under the framework's organisation name; the
// application's names must be set before Load.
class CQtRecentFileStore final : public CRecentFileStore {
 public:
  std::vector<std::string> Load() override;
  void Store(const std::vector<std::string>& files, std::size_t nCount) override;
  bool IsSameFile(const std::string& strA, const std::string& strB) const override {
    return strA == strB;
  }
};
