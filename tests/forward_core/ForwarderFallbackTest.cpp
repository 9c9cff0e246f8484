#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CFakeOldBroker.h"
#include "CNoListener.h"
#include "forward/CForwarder.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

// A broker of MQTT 3.1.1 gets the lines all the same, in its version.
TEST(ForwarderFallbackTest, ABrokerWithoutMqtt5GetsTheLinesIn311) {
  CFakeOldBroker broker;
  ASSERT_NE(broker.Port(), 0);
  CTempDir dir;
  const std::string strDay = dir.File("20261218.CSV");
  std::ofstream(strDay, std::ios::binary) << "2026/12/18,03:10:01,1,23,45,6,78\r\n"
                                             "2026/12/18,03:10:02,1,23,45,6,79\r\n";
  CNoListener next;
  CForwarder forwarder(next);
  CForwardSettings settings;
  settings.strUrl = "mqtt://127.0.0.1:" + std::to_string(broker.Port());
  settings.strTopic = "lab/b7";
  settings.strCursorPath = dir.File("mqtt.cursor");
  settings.strPortName = "ttyUSB0";
  std::string strWhy;
  ASSERT_TRUE(forwarder.Start(
      settings, [](const std::string&) {}, strWhy))
      << strWhy;
  forwarder.OnStoredUpTo(CStoredMark{strDay, 68});
  ASSERT_TRUE(WaitFor([&] { return broker.Payloads().size() >= 2; }));
  forwarder.Stop();
  EXPECT_EQ(broker.ConnectLevels().front(), 5);
  EXPECT_EQ(broker.ConnectLevels().back(), 4);
  const std::vector<std::string> payloads = broker.Payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_NE(payloads[0].find(R"("record":1,"line":"2026/12/18,03:10:01,1,23,45,6,78")"),
            std::string::npos)
      << payloads[0];
  EXPECT_NE(payloads[1].find(R"("record":2,)"), std::string::npos) << payloads[1];
}

}  // namespace
