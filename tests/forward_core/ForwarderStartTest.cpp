#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "CNoListener.h"
#include "forward/CForwarder.h"
#include "tests/support/CTempDir.h"

namespace {

TEST(ForwarderStartTest, RefusesSettingsThatCannotWorkAndNeverShowsTheSecret) {
  CTempDir dir;
  const std::string strOpen = dir.File("open.credentials");
  std::ofstream(strOpen) << "lab\nsecret-password\n";
  ASSERT_EQ(chmod(strOpen.c_str(), 0644), 0);
  const std::string strFifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);  // never waited on
  const std::string strNoUser = dir.File("nouser.credentials");
  std::ofstream(strNoUser) << "\nsecret-password\n";
  ASSERT_EQ(chmod(strNoUser.c_str(), 0600), 0);

  struct CCase {
    CForwardSettings settings;
    const char* pszWhy;
  };
  const CCase cases[] = {
      {{"mqtt://user:secret-password@broker", "", "", "", "", "ttyUSB0"}, "--mqtt-credentials"},
      {{"mqtt://broker", "lab/+/line", "", "", "", "ttyUSB0"}, "without '+' or '#'"},
      {{"mqtt://broker", "", dir.File("ca.pem"), "", "", "ttyUSB0"}, "mqtts://"},
      {{"mqtts://broker", "", dir.File("missing.pem"), "", "", "ttyUSB0"}, "missing.pem"},
      {{"mqtt://broker", "", "", strOpen, "", "ttyUSB0"}, "chmod 600"},
      {{"mqtt://broker", "", "", dir.File("none"), "", "ttyUSB0"}, "none"},
      {{"mqtt://broker", "", "", strNoUser, "", "ttyUSB0"}, "first line"},
      {{"mqtt://broker", "", "", strFifo, "", "ttyUSB0"}, "not a regular file"},
      {{"mqtts://broker", "", strFifo, "", "", "ttyUSB0"}, "regular file"},
  };
  for (const CCase& test : cases) {
    CNoListener next;
    CForwarder forwarder(next);
    std::string strWhy;
    EXPECT_FALSE(forwarder.Start(
        test.settings, [](const std::string&) {}, strWhy))
        << test.pszWhy;
    EXPECT_FALSE(forwarder.IsStarted());
    EXPECT_NE(strWhy.find(test.pszWhy), std::string::npos) << strWhy;
    EXPECT_EQ(strWhy.find("secret-password"), std::string::npos) << strWhy;
  }
}

TEST(ForwarderStartTest, TheDefaultTopicNamesTheHostAndThePort) {
  EXPECT_EQ(DefaultForwardTopic("bench-7", "/dev/serial/by-id/usb-FTDI_A1+B#2-if00"),
            "tallyscribe/bench-7/usb-FTDI_A1_B_2-if00");
  EXPECT_EQ(DefaultForwardTopic("", "COM3"), "tallyscribe/localhost/COM3");
}

}  // namespace
