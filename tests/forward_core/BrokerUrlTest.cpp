#include <gtest/gtest.h>

#include "forward/BrokerUrl.h"

namespace {

struct CGoodUrl {
  const char* pszUrl;
  bool bTls;
  const char* pszHost;
  int nPort;
  const char* pszText;
};

TEST(BrokerUrlTest, ReadsTheFormsABrokerIsGivenIn) {
  const CGoodUrl cases[] = {
      {"mqtt://broker.lab", false, "broker.lab", 1883, "mqtt://broker.lab:1883"},
      {"mqtts://broker.lab", true, "broker.lab", 8883, "mqtts://broker.lab:8883"},
      {"mqtt://127.0.0.1:18830/", false, "127.0.0.1", 18830, "mqtt://127.0.0.1:18830"},
      {"mqtts://[::1]:8884", true, "::1", 8884, "mqtts://[::1]:8884"},
      {"mqtt://[fe80::1]", false, "fe80::1", 1883, "mqtt://[fe80::1]:1883"},
  };
  for (const CGoodUrl& good : cases) {
    CBrokerUrl url;
    std::string strWhy;
    ASSERT_TRUE(ParseBrokerUrl(good.pszUrl, url, strWhy)) << good.pszUrl << ": " << strWhy;
    EXPECT_EQ(url.bTls, good.bTls) << good.pszUrl;
    EXPECT_EQ(url.strHost, good.pszHost) << good.pszUrl;
    EXPECT_EQ(url.nPort, good.nPort) << good.pszUrl;
    EXPECT_EQ(url.Text(), good.pszText) << good.pszUrl;
  }
}

TEST(BrokerUrlTest, RefusesWhatItCannotUseAndNeverTakesALogin) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://broker", "must begin with mqtt://"},
      {"broker:1883", "must begin with mqtt://"},
      {"mqtt://", "has no host"},
      {"mqtt://:1883", "has no host"},
      {"mqtt://broker:", "empty port"},
      {"mqtt://broker:0", "from 1 to 65535"},
      {"mqtt://broker:65536", "from 1 to 65535"},
      {"mqtt://broker:18x", "from 1 to 65535"},
      {"mqtt://broker/lab", "path"},
      {"mqtt://::1", "IPv6 address without brackets"},
      {"mqtt://[::1", "closing bracket"},
      {"mqtt://user:secret@broker", "--mqtt-credentials"},
  };
  for (const auto& [pszUrl, pszWhy] : cases) {
    CBrokerUrl url;
    std::string strWhy;
    EXPECT_FALSE(ParseBrokerUrl(pszUrl, url, strWhy)) << pszUrl;
    EXPECT_NE(strWhy.find(pszWhy), std::string::npos) << pszUrl << ": " << strWhy;
    EXPECT_EQ(strWhy.find("secret"), std::string::npos) << strWhy;
  }
}

}  // namespace
