#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/PortList.h"

// The serial ports named by the values of a registry key (normally
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM): each REG_SZ value with non-empty data
// is a port, its data the port's name and the value's name (the driver's device) its
// description. Values of another type or with empty data are skipped. Reads the registry
// only; never opens a port.
class CRegistryPortList final : public CPortList {
 public:
  CRegistryPortList(HKEY hRoot, std::string strSubKey);
  // Ports sorted by name without regard to letter case (COM1, COM10, COM2). false when the
  // key cannot be opened, a value cannot be read (a name or data of 260 bytes or more ends
  // the list early), or the key cannot be closed.
  [[nodiscard]] bool GetPorts(std::vector<CPortInfo>& ports) const override;

 private:
  HKEY m_hRoot;
  std::string m_strSubKey;
};
