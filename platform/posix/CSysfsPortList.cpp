#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/PortList.h"
#include "platform/posix/CSysfsPortList.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSystemClassFolder[] = "/sys/class/tty";
constexpr char kSystemByIdFolder[] = "/dev/serial/by-id";
constexpr std::size_t kMaxAttributeSize = 256;
constexpr int kMaxLevelsUp = 12;

// A short sysfs attribute without its closing newline; empty when missing or unreadable.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream)
    return {};
  std::string strValue(kMaxAttributeSize, '\0');
  stream.read(strValue.data(), static_cast<std::streamsize>(strValue.size()));
  strValue.resize(static_cast<std::size_t>(stream.gcount()));
  while (!strValue.empty() && (strValue.back() == '\n' || strValue.back() == ' ' ||
                               strValue.back() == '\r' || strValue.back() == '\t')) {
    strValue.pop_back();
  }
  return strValue;
}

bool IsVirtual(const fs::path& ttyFolder) {
  std::error_code error;
  const fs::path real = fs::canonical(ttyFolder, error);
  if (error)
    return false;
  return std::find(real.begin(), real.end(), fs::path("virtual")) != real.end();
}

// The serial core lists every UART slot it reserved; "type" 0 means no hardware answered.
bool IsEmptyUartSlot(const fs::path& ttyFolder) {
  return ReadAttribute(ttyFolder / "type") == "0";
}

// Walks up from the tty's device to the first folder that names a product or manufacturer
// (the USB device for a USB adapter); stops at the top of the device tree.
std::string DescribeDevice(const fs::path& deviceLink) {
  std::error_code error;
  fs::path folder = fs::canonical(deviceLink, error);
  if (error)
    return {};
  for (int nLevel = 0; nLevel < kMaxLevelsUp && folder.has_relative_path(); ++nLevel) {
    if (folder.filename() == "devices")
      break;
    const std::string strProduct = ReadAttribute(folder / "product");
    const std::string strManufacturer = ReadAttribute(folder / "manufacturer");
    if (!strProduct.empty() && !strManufacturer.empty()) {
      return strProduct + " (" + strManufacturer + ")";
    }
    if (!strProduct.empty())
      return strProduct;
    if (!strManufacturer.empty())
      return strManufacturer;
    // A USB device without strings: its hub or host controller would describe the wrong thing.
    if (fs::exists(folder / "idVendor", error))
      break;
    folder = folder.parent_path();
  }
  return {};
}

// The links udev keeps for the adapters plugged in now; a dangling one has nothing to open.
void AddStableNames(const std::string& strByIdFolder, std::vector<CPortInfo>& found) {
  std::error_code error;
  fs::directory_iterator it(strByIdFolder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored) || !fs::exists(it->path(), ignored))
      continue;
    const fs::path target = fs::read_symlink(it->path(), ignored);
    if (ignored)
      continue;
    found.push_back(CPortInfo{it->path().string(), target.filename().string()});
  }
}

}  // namespace

CSysfsPortList::CSysfsPortList(std::string strClassFolder, std::string strByIdFolder)
    : m_strClassFolder(std::move(strClassFolder)), m_strByIdFolder(std::move(strByIdFolder)) {}

bool CSysfsPortList::GetPorts(std::vector<CPortInfo>& ports) const {
  ports.clear();
  std::error_code error;
  fs::directory_iterator it(m_strClassFolder, error);
  if (error)
    return false;
  std::vector<CPortInfo> found;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::path ttyFolder = it->path();
    const fs::path deviceLink = ttyFolder / "device";
    std::error_code ignored;
    if (!fs::exists(deviceLink / "driver", ignored))
      continue;
    if (IsVirtual(ttyFolder) || IsEmptyUartSlot(ttyFolder))
      continue;
    found.push_back(CPortInfo{ttyFolder.filename().string(), DescribeDevice(deviceLink)});
  }
  if (!m_strByIdFolder.empty())
    AddStableNames(m_strByIdFolder, found);
  std::sort(found.begin(), found.end(),
            [](const CPortInfo& a, const CPortInfo& b) { return a.strName < b.strName; });
  ports = std::move(found);
  return !error;
}

std::unique_ptr<CPortList> CreateSystemPortList() {
  return std::make_unique<CSysfsPortList>(kSystemClassFolder, kSystemByIdFolder);
}
