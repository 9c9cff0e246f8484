#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/PortList.h"
#include "platform/posix/CPtyPair.h"
#include "platform/posix/CSysfsPortList.h"
#include "tests/support/CTempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const std::vector<CPortInfo>& ports) {
  std::vector<std::string> names;
  for (const CPortInfo& port : ports)
    names.push_back(port.strName);
  return names;
}

// A small sysfs look-alike: devices/ holds the device tree, class/tty/ the links into it.
class CFakeSysfs {
 public:
  CFakeSysfs() { fs::create_directories(ClassFolder()); }

  std::string ClassFolder() const { return m_temp.File("class/tty"); }

  // A device folder with optional attributes; bDriver gives it a driver link.
  fs::path AddDevice(const std::string& strPath, bool bDriver) {
    const fs::path folder = m_temp.File("devices/" + strPath);
    fs::create_directories(folder);
    if (bDriver) {
      fs::create_directories(m_temp.File("bus/drivers/somedriver"));
      fs::create_directory_symlink(fs::relative(m_temp.File("bus/drivers/somedriver"), folder),
                                   folder / "driver");
    }
    return folder;
  }
  static void SetAttribute(const fs::path& folder, const std::string& strName,
                           const std::string& strValue) {
    std::ofstream(folder / strName) << strValue << "\n";
  }
  // The tty's class folder under deviceFolder/tty/<name> (or devices/virtual/tty/<name>),
  // linked from class/tty/<name>; with a device link when deviceFolder is not empty.
  fs::path AddTty(const std::string& strName, const fs::path& deviceFolder) {
    const fs::path ttyFolder = deviceFolder.empty()
                                   ? fs::path(m_temp.File("devices/virtual/tty/" + strName))
                                   : deviceFolder / "tty" / strName;
    fs::create_directories(ttyFolder);
    if (!deviceFolder.empty()) {
      fs::create_directory_symlink(fs::relative(deviceFolder, ttyFolder), ttyFolder / "device");
    }
    fs::create_directory_symlink(fs::relative(ttyFolder, ClassFolder()),
                                 fs::path(ClassFolder()) / strName);
    return ttyFolder;
  }

 private:
  CTempDir m_temp;
};

TEST(SysfsPortListTest, ListsDrivenNonVirtualTtysWithTheirUsbDescriptionSortedByName) {
  CFakeSysfs sysfs;
  // A USB adapter: the strings sit on the USB device two levels above the tty's device.
  const fs::path usbDevice = sysfs.AddDevice("pci0000:00/usb1/1-1", false);
  CFakeSysfs::SetAttribute(usbDevice, "idVendor", "0403");
  CFakeSysfs::SetAttribute(usbDevice, "product", "FT232R USB UART");
  CFakeSysfs::SetAttribute(usbDevice, "manufacturer", "FTDI");
  CFakeSysfs::SetAttribute(usbDevice.parent_path(), "product", "xHCI Host Controller");
  sysfs.AddTty("ttyUSB0", sysfs.AddDevice("pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", true));
  // A USB device without strings must not borrow its host controller's.
  const fs::path bareDevice = sysfs.AddDevice("pci0000:00/usb1/1-2", false);
  CFakeSysfs::SetAttribute(bareDevice, "idVendor", "1234");
  sysfs.AddTty("ttyACM0", sysfs.AddDevice("pci0000:00/usb1/1-2/1-2:1.0", true));
  // Only a manufacturer.
  const fs::path makerOnly = sysfs.AddDevice("pci0000:00/usb1/1-3", false);
  CFakeSysfs::SetAttribute(makerOnly, "manufacturer", "Prolific");
  sysfs.AddTty("ttyUSB1", sysfs.AddDevice("pci0000:00/usb1/1-3/1-3:1.0/ttyUSB1", true));
  // An on-board UART, and an empty UART slot the serial core reserved.
  const fs::path uart = sysfs.AddTty("ttyS1", sysfs.AddDevice("pnp0/00:01", true));
  CFakeSysfs::SetAttribute(uart, "type", "4");
  const fs::path emptySlot = sysfs.AddTty("ttyS2", sysfs.AddDevice("platform/serial8250", true));
  CFakeSysfs::SetAttribute(emptySlot, "type", "0");
  // Left out: a device without a driver, a virtual terminal, a virtual device with a driver.
  sysfs.AddTty("ttyUSB9", sysfs.AddDevice("pci0000:00/usb1/1-9/1-9:1.0/ttyUSB9", false));
  sysfs.AddTty("tty1", {});
  sysfs.AddTty("ttyV0", sysfs.AddDevice("virtual/misc/ttyV0", true));

  CSysfsPortList list(sysfs.ClassFolder());
  std::vector<CPortInfo> ports{{"stale", "entry"}};
  ASSERT_TRUE(list.GetPorts(ports));
  ASSERT_EQ((std::vector<std::string>{"ttyACM0", "ttyS1", "ttyUSB0", "ttyUSB1"}), Names(ports));
  EXPECT_EQ("", ports[0].strDescription);
  EXPECT_EQ("", ports[1].strDescription);
  EXPECT_EQ("FT232R USB UART (FTDI)", ports[2].strDescription);
  EXPECT_EQ("Prolific", ports[3].strDescription);
}

// udev's stable names: relative links to the kernel's device node, listed as full paths.
TEST(SysfsPortListTest, StableNamesAreListedAsPathsWithTheKernelName) {
  CFakeSysfs sysfs;
  sysfs.AddTty("ttyUSB1", sysfs.AddDevice("pci0000:00/usb1/1-1/1-1:1.0/ttyUSB1", true));
  CTempDir dev;
  fs::create_directories(dev.File("serial/by-id"));
  std::ofstream(dev.File("ttyUSB1")) << "";
  const std::string strById = dev.File("serial/by-id");
  const std::string strStable = strById + "/usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0";
  fs::create_symlink("../../ttyUSB1", strStable);
  fs::create_symlink("../../ttyUSB7", strById + "/usb-gone-if00-port0");  // unplugged
  std::ofstream(strById + "/not-a-link") << "";

  CSysfsPortList list(sysfs.ClassFolder(), strById);
  std::vector<CPortInfo> ports;
  ASSERT_TRUE(list.GetPorts(ports));
  ASSERT_EQ((std::vector<std::string>{strStable, "ttyUSB1"}), Names(ports));
  EXPECT_EQ("ttyUSB1", ports[0].strDescription);

  // No adapter with a stable name: no folder, and no failure.
  CSysfsPortList without(sysfs.ClassFolder(), dev.File("missing/by-id"));
  ASSERT_TRUE(without.GetPorts(ports));
  EXPECT_EQ((std::vector<std::string>{"ttyUSB1"}), Names(ports));
}

TEST(SysfsPortListTest, MissingClassFolderIsAFailure) {
  CTempDir temp;
  CSysfsPortList list(temp.File("missing"));
  std::vector<CPortInfo> ports;
  EXPECT_FALSE(list.GetPorts(ports));
  EXPECT_TRUE(ports.empty());
}

// Reads the machine's sysfs only; no port is opened.
TEST(SysfsPortListTest, SystemListHasTheOnBoardUartAndNoPseudoTerminal) {
  if (!fs::exists("/sys/class/tty/ttyS0/device/driver"))
    GTEST_SKIP() << "no ttyS0 here";
  CPtyPair pty;
  std::string strWhy;
  ASSERT_TRUE(pty.Open(strWhy)) << strWhy;

  std::vector<CPortInfo> ports;
  ASSERT_TRUE(CreateSystemPortList()->GetPorts(ports));
  const std::vector<std::string> names = Names(ports);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "ttyS0"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  const std::string strPtyName = fs::path(pty.SlavePath()).filename();
  for (const std::string& strName : names) {
    EXPECT_NE(strPtyName, strName);
    EXPECT_NE(0u, strName.rfind("pts", 0)) << strName;
    EXPECT_NE("ptmx", strName);
    EXPECT_NE("console", strName);
    EXPECT_NE("tty", strName);
  }
}

}  // namespace
