#pragma once

#include <string>
#include <vector>

#include "platform/PortList.h"

// The serial ports of a sysfs tty class folder (normally /sys/class/tty): every tty with a
// device that has a driver, except virtual ones (consoles, pseudo-terminals) and UARTs the
// driver found no hardware for. Beside them, the stable names udev makes in a by-id folder
// (normally /dev/serial/by-id), as full paths, which survive a re-plug that renumbers the
// kernel's names. Reads sysfs and the links only; never opens a port.
class CSysfsPortList final : public CPortList {
 public:
  // strByIdFolder empty: no stable names.
  explicit CSysfsPortList(std::string strClassFolder, std::string strByIdFolder = {});
  // Ports sorted by name; description "product (manufacturer)" of the USB device above the
  // tty where there is one, else empty; a stable name's description is the kernel name it
  // points at now. false when the class folder could not be listed (a missing by-id folder
  // only means that no adapter has a stable name).
  [[nodiscard]] bool GetPorts(std::vector<CPortInfo>& ports) const override;

 private:
  std::string m_strClassFolder;
  std::string m_strByIdFolder;
};
