#include "app/DataDirectory.h"

#include "platform/AppDataFolder.h"
#include "platform/FileSystem.h"

bool PrepareDataDirectory(std::string& strDataDir) {
  std::string strBase;
  if (!GetLocalAppDataFolder(strBase))
    return false;
  strDataDir = strBase;
  if (strDataDir.empty() || strDataDir.back() != kPathSeparator)
    strDataDir += kPathSeparator;
  strDataDir += "TallyScribe";
  strDataDir += kPathSeparator;
  (void)CreateFolderWithParents(strDataDir);  // exists after the first run
  return true;
}
