// Every stored line reaches a subscriber through a real broker, whatever happens between them:
// a plain run, the broker away for a minute, the logger killed, the connection cut.
#include <signal.h>

#include <cstdio>
#include <thread>

#include "tests/forward/CFrameFeeder.h"
#include "tests/forward/CTcpRelay.h"
#include "tests/forward/ForwardTest.h"
#include "tests/support/FileText.h"
#include "tests/support/WaitFor.h"

namespace {

// Pieces of the logger's stderr messages. The tests wait for them or count them, so a change in
// the logger's wording must be made here too.
constexpr const char* kReached = "reached:";
constexpr const char* kLost = " lost (";
constexpr const char* kCaughtUp = "caught up";

std::string Describe(const CDeliveryReport& report) {
  return std::to_string(report.nStored) + " stored, " + std::to_string(report.nMessages) +
         " messages, " + std::to_string(report.nDuplicates) + " duplicates";
}

TEST_F(ForwardTest, EveryStoredLineArrivesInOrder) {
  StartBrokerAndSubscriber();
  std::string strWhy;
  // The subscription stands before the logger starts, so the broker has a session to queue each
  // published line for.
  ASSERT_TRUE(m_harness.Start(LoggerArgs(m_broker.Url()), strWhy)) << strWhy;
  ASSERT_TRUE(m_harness.Logger().WaitForStderr(kReached)) << m_harness.Logger().Stderr();

  // A burst: the frames go in as fast as the port takes them.
  constexpr std::uint64_t kFrames = 3000;
  ASSERT_TRUE(m_harness.Send(0, kFrames, std::chrono::seconds(60)));
  // Frames 0 to 2999 went out above, so 3000 is the next free number; seeing it on stdout shows
  // that the logger has worked through the burst.
  ASSERT_TRUE(SendLastFrame(m_harness.Logger(), kFrames));

  const CDeliveryReport report = WaitForDelivery();
  std::printf("%s\n", Describe(report).c_str());
  EXPECT_EQ(report.strProblem, "") << Describe(report);
  EXPECT_GE(report.nStored, kFrames);
  EXPECT_EQ(report.nDuplicates, 0u) << "nothing went wrong, so nothing is sent twice";
}

TEST_F(ForwardTest, NothingIsLostWhileTheBrokerIsAwayForAMinute) {
  StartBrokerAndSubscriber();
  std::string strWhy;
  ASSERT_TRUE(m_harness.Start(LoggerArgs(m_broker.Url()), strWhy)) << strWhy;
  const CChildProcess& logger = m_harness.Logger();
  ASSERT_TRUE(logger.WaitForStderr(kReached)) << logger.Stderr();

  CFrameFeeder feeder(m_harness, CFrameFeeder::EPace::kLineRate);
  // Lines are flowing through before the broker stops, so the outage hits a running delivery.
  ASSERT_TRUE(m_subscriber.WaitForKeys(200, std::chrono::seconds(30)));
  ASSERT_TRUE(m_broker.Stop());
  // The outage itself, a minute long: the device keeps sending at the line rate all along.
  const auto outageEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ASSERT_TRUE(logger.WaitForStderr(kLost, std::chrono::seconds(30))) << logger.Stderr();
  // The metrics file is rewritten every 15 s: within the outage, both show it.
  EXPECT_TRUE(WaitFor([&] { return Metric("tallyscribe_forward_broker_connected") == 0.0; },
                      std::chrono::seconds(50)));
  EXPECT_TRUE(WaitFor([&] { return Metric("tallyscribe_forward_waiting_lines") > 100.0; },
                      std::chrono::seconds(50)))
      << "lines stored while the broker is away are counted as waiting\n"
      << ReadFileText(MetricsPath());
  // Waits out what the checks above left of the minute, since they may return early.
  std::this_thread::sleep_until(outageEnd);
  ASSERT_TRUE(m_broker.Start(strWhy)) << strWhy;
  // The first "reached:" came at start-up, so two of them in stderr mean one reconnection.
  ASSERT_TRUE(WaitForStatus(logger, kReached, 2, kReconnectDeadline)) << logger.Stderr();
  ASSERT_TRUE(WaitForStatus(logger, kCaughtUp, 1, kDeliveryDeadline)) << logger.Stderr();
  // Stop() joins the feeder's thread, so Next() is final and names a frame that has not been sent
  // yet.
  feeder.Stop();
  ASSERT_TRUE(SendLastFrame(logger, feeder.Next()));

  const CDeliveryReport report = WaitForDelivery();
  std::printf("%s\n", Describe(report).c_str());
  EXPECT_EQ(report.strProblem, "") << Describe(report);
  EXPECT_GE(report.nStored, 60 * 100u) << "the device kept sending through the outage";
  EXPECT_EQ(CountOf(logger.Stderr(), kLost), 1u) << "one outage is reported once\n"
                                                 << logger.Stderr();
  // The metrics file lags behind by up to its rewrite interval, so the values are polled until all
  // three agree with the finished delivery.
  EXPECT_TRUE(WaitFor([&] {
    return Metric("tallyscribe_forward_broker_connected") == 1.0 &&
           Metric("tallyscribe_forward_waiting_lines") == 0.0 &&
           Metric("tallyscribe_forwarded_lines_total") >= static_cast<double>(report.nStored);
  })) << ReadFileText(MetricsPath());
}

TEST_F(ForwardTest, AKilledLoggerResendsOnlyWhatTheBrokerMayNotHave) {
  StartBrokerAndSubscriber();
  std::string strWhy;
  ASSERT_TRUE(m_harness.Start(LoggerArgs(m_broker.Url()), strWhy)) << strWhy;
  ASSERT_TRUE(m_harness.Logger().WaitForStderr(kReached)) << m_harness.Logger().Stderr();

  CFrameFeeder feeder(m_harness, CFrameFeeder::EPace::kLineRate);
  ASSERT_TRUE(m_subscriber.WaitForKeys(300, std::chrono::seconds(30)));
  // SIGKILL cannot be caught, so the logger gets no chance to save its cursor or to close its
  // connection in order.
  m_harness.Logger().Signal(SIGKILL);
  // A death by signal is reported as a shell does it, 128 plus the signal's number: 128 + 9 = 137.
  ASSERT_EQ(m_harness.Logger().WaitExit(), 128 + SIGKILL);

  // The same device, folder and home: the cursor left behind says where to go on.
  CChildProcess again;
  // The harness started the first logger; this one is started directly, so it needs the harness's
  // device path and environment spelled out.
  std::vector<std::string> args = {"--headless", "--port", m_harness.DevicePath()};
  const std::vector<std::string> forward = LoggerArgs(m_broker.Url());
  args.insert(args.end(), forward.begin(), forward.end());
  ASSERT_TRUE(again.Start(TALLYSCRIBE_EXE, args, m_harness.Env()));
  ASSERT_TRUE(again.WaitForStderr(kReached)) << again.Stderr();
  // The new process must print lines of its own before the feeding ends, which shows that it took
  // over the device.
  ASSERT_TRUE(again.WaitForStdoutLines(300, std::chrono::seconds(30)));
  feeder.Stop();
  ASSERT_TRUE(SendLastFrame(again, feeder.Next()));

  const CDeliveryReport report = WaitForDelivery();
  std::printf("%s\n", Describe(report).c_str());
  EXPECT_EQ(report.strProblem, "") << Describe(report);
  // At most what was acknowledged after the last sync of the cursor (about a second of lines;
  // two allowed) and what was still unacknowledged.
  constexpr std::size_t kMaxDuplicates = 2 * 107 + 1000;
  // The limit comes to 2 * 107 + 1000 = 1214 lines: some repeats are expected after a kill, an
  // unbounded resend is not.
  EXPECT_LE(report.nDuplicates, kMaxDuplicates) << Describe(report);
}

TEST_F(ForwardTest, NothingIsLostWhenTheConnectionIsCutMidBurst) {
  StartBrokerAndSubscriber();
  // The logger connects through the relay while the subscriber talks to the broker directly, so a
  // cut hits the logger's side alone.
  CTcpRelay relay(m_broker.Port());
  ASSERT_TRUE(relay.Start());
  std::string strWhy;
  ASSERT_TRUE(
      m_harness.Start(LoggerArgs("mqtt://127.0.0.1:" + std::to_string(relay.Port())), strWhy))
      << strWhy;
  const CChildProcess& logger = m_harness.Logger();
  ASSERT_TRUE(logger.WaitForStderr(kReached)) << logger.Stderr();

  CFrameFeeder feeder(m_harness, CFrameFeeder::EPace::kBurst, 30000);
  // The counts run over the whole log: after cut 1 it must hold 1 loss and 2 arrivals, after cut 2
  // it must hold 2 and 3. The extra arrival is the one at start-up.
  for (std::size_t nCut = 1; nCut <= 2; ++nCut) {
    SCOPED_TRACE("cut " + std::to_string(nCut));
    // Waiting for 500 keys beyond the present count makes sure that lines get through again before
    // the next cut.
    ASSERT_TRUE(m_subscriber.WaitForKeys(m_subscriber.KeyCount() + 500, std::chrono::seconds(30)));
    EXPECT_GE(relay.CutAll(), 1u);
    ASSERT_TRUE(WaitForStatus(logger, kLost, nCut, std::chrono::seconds(30))) << logger.Stderr();
    ASSERT_TRUE(WaitForStatus(logger, kReached, nCut + 1, kReconnectDeadline)) << logger.Stderr();
  }
  feeder.Stop();
  ASSERT_TRUE(SendLastFrame(logger, feeder.Next()));

  const CDeliveryReport report = WaitForDelivery();
  std::printf("%s\n", Describe(report).c_str());
  // Duplicates are printed but not limited here, as lines still unacknowledged at a cut may be
  // sent again.
  EXPECT_EQ(report.strProblem, "") << Describe(report);
}

}  // namespace
