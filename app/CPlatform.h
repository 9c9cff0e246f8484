#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/PortList.h"
#include "platform/SerialDevice.h"

// The real platform objects, built once by main() and passed to the application object. The
// ones the acquisition worker uses are shared with it, so they live as long as it does.
struct CPlatform {
  std::shared_ptr<const CClock> pClock = CreateSystemClock();
  std::shared_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  std::shared_ptr<CSerialPortOpener> pPortOpener = CreateSerialPortOpener();
  std::unique_ptr<CPortList> pPortList = CreateSystemPortList();
  std::unique_ptr<CIniFile> pIniFile = CreateIniFile();
};
