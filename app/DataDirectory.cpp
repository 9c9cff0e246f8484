/*
 * Builds the program's data path below the per-user base folder or, for a service, the
 * machine-wide one, where the port adds a further folder.
 */
#include "app/DataDirectory.h"

#include "platform/AppDataFolder.h"
#include "platform/FileSystem.h"

namespace {

// strBase + "TallyScribe" + each of the parts, every one closed by the separator.
std::string MakeDataDirectory(const std::string& strBase, std::string_view strPart) {
  // With / as the separator, base /srv and part COM3 give /srv/TallyScribe/COM3/, and so does base
  // /srv/.
  std::string strDataDir = strBase;
  if (strDataDir.empty() || strDataDir.back() != kPathSeparator)
    strDataDir += kPathSeparator;
  strDataDir += "TallyScribe";
  strDataDir += kPathSeparator;
  if (!strPart.empty()) {
    strDataDir += strPart;
    strDataDir += kPathSeparator;
  }
  (void)CreateFolderWithParents(strDataDir);  // exists after the first run
  return strDataDir;
}

}  // namespace

bool PrepareDataDirectory(std::string& strDataDir) {
  std::string strBase;
  if (!GetLocalAppDataFolder(strBase))
    return false;
  strDataDir = MakeDataDirectory(strBase, {});
  return true;
}

bool PrepareServiceDataDirectory(std::string_view strPort, std::string& strDataDir) {
  std::string strBase;
  // An empty port is refused, since its path would be the folder that holds the ports' own.
  if (strPort.empty() || !GetMachineAppDataFolder(strBase))
    return false;
  strDataDir = MakeDataDirectory(strBase, strPort);
  return true;
}
