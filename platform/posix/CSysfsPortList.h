#pragma once

#include <string>
#include <vector>

#include "platform/PortList.h"

// The serial ports of a sysfs tty class folder (normally /sys/class/tty): every tty with a
// device that has a driver, except virtual ones (consoles, pseudo-terminals) and UARTs the
// driver found no hardware for. Reads sysfs only; never opens a port.
class CSysfsPortList final : public CPortList {
 public:
  explicit CSysfsPortList(std::string strClassFolder);
  // Ports sorted by name; description "product (manufacturer)" of the USB device above the
  // tty where there is one, else empty. false when the folder could not be listed.
  [[nodiscard]] bool GetPorts(std::vector<CPortInfo>& ports) const override;

 private:
  std::string m_strClassFolder;
};
