// Forwarding over TLS: the broker's certificate is checked against the authority given, and a
// broker the authority did not sign gets no line.
#include "tests/forward/CTestCertificates.h"
#include "tests/forward/ForwardTest.h"
#include "tests/support/FileText.h"
#include "tests/support/WaitFor.h"

namespace {

class TlsTest : public ForwardTest {
 protected:
  TlsTest() : m_certificates(m_work.Path()) {}

  void SetUp() override {
    std::string strWhy;
    ASSERT_TRUE(m_certificates.Create(strWhy)) << strWhy;
    m_broker.EnableTls(
        {m_certificates.CaFile(), m_certificates.ServerCertFile(), m_certificates.ServerKeyFile()});
    StartBrokerAndSubscriber();
  }
  std::string TlsUrl() const { return "mqtts://localhost:" + std::to_string(m_broker.TlsPort()); }

  CTestCertificates m_certificates;
};

TEST_F(TlsTest, LinesArriveOverTlsWithTheBrokersAuthority) {
  std::string strWhy;
  ASSERT_TRUE(m_harness.Start(LoggerArgs(TlsUrl(), {"--mqtt-ca", m_certificates.CaFile()}), strWhy))
      << strWhy;
  ASSERT_TRUE(m_harness.Logger().WaitForStderr("reached:")) << m_harness.Logger().Stderr();
  ASSERT_TRUE(m_harness.Send(0, 500));
  ASSERT_TRUE(SendLastFrame(m_harness.Logger(), 500));

  const CDeliveryReport report = WaitForDelivery();
  EXPECT_EQ(report.strProblem, "");
  EXPECT_GE(report.nStored, 501u);
}

TEST_F(TlsTest, ABrokerCertifiedByAnotherAuthorityGetsNoLine) {
  std::string strWhy;
  ASSERT_TRUE(
      m_harness.Start(LoggerArgs(TlsUrl(), {"--mqtt-ca", m_certificates.OtherCaFile()}), strWhy))
      << strWhy;
  const CChildProcess& logger = m_harness.Logger();
  ASSERT_TRUE(m_harness.Send(0, 100));
  ASSERT_TRUE(SendLastFrame(logger, 100));
  ASSERT_TRUE(logger.WaitForStderr("certificate verify failed", std::chrono::seconds(30)))
      << logger.Stderr();
  EXPECT_TRUE(logger.WaitForStderr("cannot be reached")) << logger.Stderr();
  EXPECT_EQ(logger.Stderr().find("reached:"), std::string::npos) << logger.Stderr();
  EXPECT_EQ(m_subscriber.MessageCount(), 0u);
  EXPECT_TRUE(WaitFor([&] { return Metric("tallyscribe_forward_broker_connected") == 0.0; }))
      << ReadFileText(MetricsPath());
}

}  // namespace
