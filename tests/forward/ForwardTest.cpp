/*
 * Holds the steps the delivery tests share: starting broker and subscriber, building the logger's
 * arguments, reading a metric, and waiting for output or delivery. A test calls SendLastFrame()
 * before WaitForDelivery(), which reads the day files once and would not wait for lines stored
 * later. The waits poll their condition through WaitFor() until a deadline.
 */
#include "tests/forward/ForwardTest.h"

#include "tests/support/FileText.h"
#include "tests/support/PromText.h"
#include "tests/support/WaitFor.h"

void ForwardTest::StartBrokerAndSubscriber() {
  std::string strWhy;
  ASSERT_TRUE(m_broker.Start(strWhy)) << strWhy;
  ASSERT_TRUE(m_subscriber.Subscribe(m_broker.Port(), kTopic)) << m_broker.Log();
}

std::vector<std::string> ForwardTest::LoggerArgs(const std::string& strUrl,
                                                 const std::vector<std::string>& extra) const {
  std::vector<std::string> args = {"--folder",     m_out.Path(), "--mqtt",    strUrl,
                                   "--mqtt-topic", kTopic,       "--metrics", MetricsPath()};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::optional<double> ForwardTest::Metric(const std::string& strName) const {
  CPromText text;
  std::string strWhy;
  if (!ParsePromText(ReadFileText(MetricsPath()), text, strWhy))
    return std::nullopt;
  return text.Value(strName);
}

bool ForwardTest::SendLastFrame(const CChildProcess& logger, std::uint64_t nFrame) {
  if (!m_harness.Send(nFrame, 1))
    return false;
  return WaitFor(
      [&] {
        const std::string strOut = logger.Stdout();
        const std::size_t nEnd = strOut.rfind('\n');
        if (nEnd == std::string::npos)
          return false;
        // Finds the last complete line: in "a\nb\n" nEnd is 3 and nStart is 1, so the text from 2
        // on, "b", is checked.
        const std::size_t nStart = strOut.rfind('\n', nEnd - 1);
        // With nEnd at 0, nEnd - 1 wraps and the search finds the same newline again, so that case
        // is taken out to keep nFrom at 0.
        const std::size_t nFrom = nStart == std::string::npos || nEnd == 0 ? 0 : nStart + 1;
        return FrameNumberOf(strOut.substr(nFrom, nEnd - nFrom)) == nFrame;
      },
      std::chrono::seconds(60));
}

CDeliveryReport ForwardTest::WaitForDelivery() {
  const CDayFileRecords stored = ReadDayFileRecords(m_out.Path());
  (void)m_subscriber.WaitForKeys(stored.Count(), kDeliveryDeadline);
  // The comparison runs even after a timeout, so the report covers what did arrive.
  return CheckDelivery(stored, m_subscriber.Messages());
}

// Matches do not overlap: "aa" counts twice in "aaaa". strNeedle must not be empty, as the search
// would then never move on.
std::size_t CountOf(const std::string& strText, const std::string& strNeedle) {
  std::size_t nCount = 0;
  for (std::size_t nAt = strText.find(strNeedle); nAt != std::string::npos;
       nAt = strText.find(strNeedle, nAt + strNeedle.size()))
    ++nCount;
  return nCount;
}

bool WaitForStatus(const CChildProcess& logger, const std::string& strNeedle, std::size_t nTimes,
                   std::chrono::milliseconds deadline) {
  return WaitFor([&] { return CountOf(logger.Stderr(), strNeedle) >= nTimes; }, deadline);
}
