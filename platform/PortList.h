#pragma once

#include <memory>
#include <string>
#include <vector>

struct CPortInfo {
  std::string strName;         // what is stored and opened: "ttyUSB0", "COM3"
  std::string strDescription;  // what the system says of it, or empty
};

// The serial ports the system lists. Tests and dialogs inject their own list.
class CPortList {
 public:
  virtual ~CPortList() = default;
  // false when the list could not be read to its end; ports keeps what was found.
  [[nodiscard]] virtual bool GetPorts(std::vector<CPortInfo>& ports) const = 0;
};

std::unique_ptr<CPortList> CreateSystemPortList();
