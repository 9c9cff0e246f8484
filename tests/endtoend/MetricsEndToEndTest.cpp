// The metrics file of a running `tallyscribe --headless`, as Prometheus' own tools read it:
// promtool checks it, and the node exporter's textfile collector serves it over HTTP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/CPosixFd.h"
#include "simulator/CDeviceSimulator.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/PromText.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr const char* kNodeExporter = "/usr/bin/prometheus-node-exporter";
// The logger writes every 15 s, and at once when the port comes or goes.
constexpr auto kMetricsDeadline = std::chrono::seconds(45);

std::string ReadFile(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool HasProgram(const char* pszName) {
  return std::system(("command -v " + std::string(pszName) + " >/dev/null 2>&1").c_str()) == 0;
}

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreeLoopbackPort() {
  CPosixFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof address;
  if (!sock.IsOpen() || ::bind(sock.Get(), reinterpret_cast<sockaddr*>(&address), nLength) != 0 ||
      ::getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
    return -1;
  return ntohs(address.sin_port);
}

// The body of GET /metrics from 127.0.0.1:nPort; nothing unless the answer is a whole 200.
std::optional<std::string> GetMetricsPage(int nPort) {
  CPosixFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(nPort));
  if (!sock.IsOpen() ||
      ::connect(sock.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  const std::string strRequest = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(sock.Get(), strRequest.data(), strRequest.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(strRequest.size()))
    return std::nullopt;
  std::string strAnswer;
  char acBuffer[4096];
  for (;;) {
    const ssize_t nGot = ::recv(sock.Get(), acBuffer, sizeof acBuffer, 0);
    if (nGot < 0)
      return std::nullopt;
    if (nGot == 0)
      break;
    strAnswer.append(acBuffer, static_cast<std::size_t>(nGot));
  }
  const std::size_t nBody = strAnswer.find("\r\n\r\n");
  if (strAnswer.rfind("HTTP/1.", 0) != 0 || strAnswer.find(" 200 ") != 8 ||
      nBody == std::string::npos)
    return std::nullopt;
  return strAnswer.substr(nBody + 4);
}

// What promtool says of a file: its exit code and everything it printed.
std::pair<int, std::string> Promtool(const std::string& strFile) {
  FILE* pPipe = ::popen(("promtool check metrics <'" + strFile + "' 2>&1").c_str(), "r");
  if (pPipe == nullptr)
    return {-1, "popen failed"};
  std::string strOutput;
  char acBuffer[512];
  while (const std::size_t nRead = std::fread(acBuffer, 1, sizeof acBuffer, pPipe))
    strOutput.append(acBuffer, nRead);
  return {::pclose(pPipe), strOutput};
}

class MetricsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kNodeExporter) || !HasProgram("promtool"))
      GTEST_SKIP() << "needs Debian's prometheus-node-exporter and prometheus (promtool); "
                      "scripts/install-deps.sh installs them";
    std::filesystem::create_directories(m_home.Path() + "/out");
    std::filesystem::create_directories(m_home.Path() + "/textfile");
    m_strMetrics = m_home.Path() + "/textfile/tallyscribe.prom";
  }

  std::map<std::string, std::string> Env() const {
    return {{"XDG_DATA_HOME", m_home.Path() + "/data"}, {"HOME", m_home.Path()}};
  }

  // The node exporter on 127.0.0.1 only, with nothing but the textfile collector; its port.
  int StartNodeExporter() {
    for (int nTry = 0; nTry < 5; ++nTry) {
      const int nPort = FreeLoopbackPort();
      if (nPort <= 0)
        continue;
      m_pExporter = std::make_unique<CChildProcess>();
      if (!m_pExporter->Start(kNodeExporter,
                              {"--web.listen-address=127.0.0.1:" + std::to_string(nPort),
                               "--collector.disable-defaults", "--collector.textfile",
                               "--collector.textfile.directory=" + m_home.Path() + "/textfile",
                               "--web.disable-exporter-metrics"}))
        return -1;
      if (WaitFor([&] { return GetMetricsPage(nPort).has_value(); }, std::chrono::seconds(10)))
        return nPort;
      // The port was taken meanwhile: another one.
      m_pExporter->Signal(SIGTERM);
      (void)m_pExporter->WaitExit();
    }
    return -1;
  }

  CTempDir m_home;
  std::string m_strMetrics;
  std::unique_ptr<CChildProcess> m_pExporter;
};

TEST_F(MetricsEndToEndTest, NodeExporterShowsLinesRisingThenThePortLost) {
  // A reader that polls the file for the whole run never finds it cut short or broken.
  std::atomic<bool> bPolling{true};
  std::atomic<int> nReads{0};
  std::string strBadRead;
  std::thread poller([&] {
    for (; bPolling; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      if (!std::filesystem::exists(m_strMetrics))
        continue;
      const std::string strText = ReadFile(m_strMetrics);
      CPromText text;
      std::string strWhy;
      if (!ParsePromText(strText, text, strWhy) || text.types.size() < 10) {
        strBadRead = strWhy + "\n" + strText;
        return;
      }
      ++nReads;
    }
  });
  struct CStopPolling {
    std::atomic<bool>& bPolling;
    std::thread& poller;
    ~CStopPolling() {
      bPolling = false;
      if (poller.joinable())
        poller.join();
    }
  } stopPolling{bPolling, poller};

  CDeviceSimulator device;
  std::string strWhy;
  ASSERT_TRUE(device.Plug(strWhy)) << strWhy;
  CChildProcess logger;
  ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE,
                           {"--headless", "--port", device.DevicePath(), "--folder",
                            m_home.Path() + "/out", "--metrics", m_strMetrics},
                           Env()));
  ASSERT_TRUE(logger.WaitForStderr("tallyscribe: logging to")) << logger.Stderr();
  ASSERT_TRUE(device.Start(strWhy)) << strWhy;
  const int nPort = StartNodeExporter();
  ASSERT_GT(nPort, 0) << (m_pExporter ? m_pExporter->Stderr() : "");

  const std::map<std::string, std::string> port = {{"port", device.DevicePath()}};
  CPromText page;
  const auto scrape = [&] {
    const std::optional<std::string> strPage = GetMetricsPage(nPort);
    std::string strProblem;
    return strPage && ParsePromText(*strPage, page, strProblem);
  };
  // Lines stored, while the port is up: the file's periodic write.
  ASSERT_TRUE(WaitFor(
      [&] {
        return scrape() && page.Value("tallyscribe_lines_stored_total", port).value_or(0) > 0;
      },
      kMetricsDeadline))
      << ReadFile(m_strMetrics) << logger.Stderr();
  const double dStoredBefore = *page.Value("tallyscribe_lines_stored_total", port);
  EXPECT_EQ(page.Value("tallyscribe_port_up", port), 1);
  EXPECT_EQ(page.Value("tallyscribe_port_losses_total", port), 0);
  EXPECT_EQ(page.Value("tallyscribe_storing_failing", port), 0);
  EXPECT_EQ(page.Value("node_textfile_scrape_error"), 0);
  EXPECT_EQ(page.Value("tallyscribe_build_info", port), 1);

  // promtool on the file of the running logger, as CI runs it.
  const auto [nExit, strOutput] = Promtool(m_strMetrics);
  EXPECT_EQ(nExit, 0) << strOutput;
  EXPECT_EQ(strOutput, "");

  // Unplugged once a later pass has stored more lines than the scrape counted (stdout shows a
  // line only once it is stored): what is in flight at an unplug is lost by design.
  const auto nStoredBefore = static_cast<std::size_t>(dStoredBefore);
  ASSERT_TRUE(logger.WaitForStdoutLines(nStoredBefore + 1, kMetricsDeadline)) << logger.Stderr();
  device.Stop();
  ASSERT_TRUE(WaitFor([&] { return scrape() && page.Value("tallyscribe_port_up", port) == 0; },
                      std::chrono::seconds(10)))
      << ReadFile(m_strMetrics) << logger.Stderr();
  EXPECT_EQ(page.Value("tallyscribe_port_losses_total", port), 1);
  EXPECT_GT(page.Value("tallyscribe_lines_stored_total", port).value_or(0), dStoredBefore);
  EXPECT_GT(page.Value("tallyscribe_last_stored_line_timestamp_seconds", port).value_or(0), 0);
  EXPECT_GT(page.Value("tallyscribe_sync_duration_seconds_count", port).value_or(0), 0);

  logger.Signal(SIGTERM);
  EXPECT_EQ(logger.WaitExit(), 0) << logger.Stderr();
  m_pExporter->Signal(SIGTERM);
  (void)m_pExporter->WaitExit();
  bPolling = false;
  poller.join();
  EXPECT_EQ(strBadRead, "");
  EXPECT_GT(nReads, 0);
}

}  // namespace
