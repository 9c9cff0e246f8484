// Writes or checks the settings record's INI file with this build's INI functions, so that
// a file saved by the Windows build can be read by the Linux build and the other way round.
//   ts_ini_tool write DATA-DIR PORT FOLDER FLAG   sets the three values and saves them
//   ts_ini_tool check DATA-DIR PORT FOLDER FLAG   loads the file; exit 1 when a value differs
// DATA-DIR ends with this platform's separator.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/IniFile.h"
#include "settings/CAppSettings.h"

namespace {

int Usage() {
  std::fputs("usage: ts_ini_tool write|check DATA-DIR PORT FOLDER FLAG\n", stderr);
  return 2;
}

bool Same(const char* pszWhat, const std::string& strGot, const std::string& strWant) {
  if (strGot == strWant)
    return true;
  std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", pszWhat, strGot.c_str(), strWant.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6)
    return Usage();
  const std::string strAction = argv[1];
  const std::string strPort = argv[3];
  const std::string strFolder = argv[4];
  const int bFlag = std::atoi(argv[5]);

  std::unique_ptr<CIniFile> pIni = CreateIniFile();
  CAppSettings settings(*pIni);
  if (!settings.InitPaths(argv[2]) || !settings.Load()) {
    std::fputs("ts_ini_tool: cannot load the settings\n", stderr);
    return 1;
  }
  if (strAction == "write") {
    if (!settings.SetPort(strPort) || !settings.SetFolder(strFolder) ||
        !settings.SetCompatOldVer(bFlag) || !settings.Save()) {
      std::fputs("ts_ini_tool: cannot save the settings\n", stderr);
      return 1;
    }
    return 0;
  }
  if (strAction != "check")
    return Usage();
  std::string strGotPort;
  std::string strGotFolder;
  int bGotFlag = -1;
  (void)settings.GetPort(strGotPort);
  (void)settings.GetFolder(strGotFolder);
  (void)settings.GetCompatOldVer(bGotFlag);
  const bool bPort = Same("COMPORT", strGotPort, strPort);
  const bool bFolder = Same("FILEPATH", strGotFolder, strFolder);
  const bool bFlagSame = Same("COMPATIOLDVER", std::to_string(bGotFlag), std::to_string(bFlag));
  return bPort && bFolder && bFlagSame ? 0 : 1;
}
