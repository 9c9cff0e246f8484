#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/PortList.h"
#include "platform/SerialDevice.h"

// The real platform objects, built once by main() and passed to the application object.
struct CPlatform {
  std::unique_ptr<CClock> pClock = CreateSystemClock();
  std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  std::unique_ptr<CSerialPortOpener> pPortOpener = CreateSerialPortOpener();
  std::unique_ptr<CPortList> pPortList = CreateSystemPortList();
  std::unique_ptr<CIniFile> pIniFile = CreateIniFile();
};
