/*
 * Runs a mosquitto process for a test: picks ports, writes a configuration file, starts the
 * program on it and polls until the listeners accept connections. Start() chooses ports only while
 * none are set, so a later Start() reuses them and the persistence folder. StartOnce() makes one
 * attempt; before it replaces the process object it saves that object's stderr, so Log() spans the
 * restarts. The destructor stops the broker.
 */
#include "tests/forward/CMosquittoBroker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/posix/CPosixFd.h"
#include "tests/forward/Loopback.h"
#include "tests/support/WaitFor.h"

namespace {

// Another program may take a port between our look and the broker's bind: then new ports.
constexpr int kPortTries = 5;

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname() then reads back. The
// socket closes on return, so another program can still take the port before the caller binds it.
int FreeLoopbackPort() {
  CPosixFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t nLength = sizeof address;
  if (!socket.IsOpen() ||
      ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
    return 0;
  return ntohs(address.sin_port);
}

bool AcceptsConnections(int nPort) {
  CPosixFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = Loopback(nPort);
  return socket.IsOpen() &&
         ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

CMosquittoBroker::CMosquittoBroker(std::string strFolder) : m_strFolder(std::move(strFolder)) {}

CMosquittoBroker::~CMosquittoBroker() {
  (void)Stop();
}

bool CMosquittoBroker::WriteConfig() const {
  std::error_code error;
  std::filesystem::create_directories(m_strFolder + "/persistence", error);
  std::ofstream conf(m_strFolder + "/mosquitto.conf", std::ios::trunc);
  // Run as root (as tests may be), the broker would otherwise become "mosquitto" and could not
  // write its persistence into our folder. Queues without a limit: a subscriber's session must
  // hold every line of a long outage. No limit on messages in flight either, for speed.
  conf << "user root\n"
       << "persistence true\n"
       << "persistence_location " << m_strFolder << "/persistence/\n"
       << "max_queued_messages 0\n"
       << "max_inflight_messages 0\n"
       << "log_dest stderr\n"
       << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
       << "listener " << m_nPort << " 127.0.0.1\n"
       << "allow_anonymous true\n";
  if (m_nTlsPort != 0) {
    conf << "listener " << m_nTlsPort << " 127.0.0.1\n"
         << "allow_anonymous true\n"
         << "cafile " << m_tls.strCaFile << "\n"
         << "certfile " << m_tls.strCertFile << "\n"
         << "keyfile " << m_tls.strKeyFile << "\n";
  }
  // Closing flushes the buffered text, so the stream state returned next covers a failed write as
  // well as a failed open.
  conf.close();
  return static_cast<bool>(conf);
}

bool CMosquittoBroker::Start(std::string& strWhy) {
  // Ports from an earlier start are kept and get one attempt only: new ones would cut off clients
  // that reconnect to the old.
  if (m_nPort != 0)
    return StartOnce(strWhy);
  for (int nTry = 0; nTry < kPortTries; ++nTry) {
    m_nPort = FreeLoopbackPort();
    m_nTlsPort = m_tls.strCertFile.empty() ? 0 : FreeLoopbackPort();
    if (m_nPort != 0 && StartOnce(strWhy))
      return true;
  }
  // Zero means that no ports are chosen, so the next Start() searches afresh.
  m_nPort = m_nTlsPort = 0;
  return false;
}

bool CMosquittoBroker::StartOnce(std::string& strWhy) {
  if (!WriteConfig()) {
    strWhy = "cannot write " + m_strFolder + "/mosquitto.conf";
    return false;
  }
  if (m_pBroker)
    m_strEarlierLogs += m_pBroker->Stderr();
  m_pBroker = std::make_unique<CChildProcess>();
  if (!m_pBroker->Start(TALLYSCRIBE_MOSQUITTO, {"-c", m_strFolder + "/mosquitto.conf"})) {
    strWhy = "cannot start " TALLYSCRIBE_MOSQUITTO;
    return false;
  }
  CChildProcess& broker = *m_pBroker;
  bool bEnded = false;
  // The wait also ends when the process exits, for example because a port was taken, so a failed
  // start need not use up the deadline. It then returns true as well, which is why bEnded is
  // checked below.
  const bool bAccepts = WaitFor([&] {
    bEnded = broker.WaitExit(std::chrono::milliseconds(0)).has_value();
    return bEnded ||
           (AcceptsConnections(m_nPort) && (m_nTlsPort == 0 || AcceptsConnections(m_nTlsPort)));
  });
  if (bAccepts && !bEnded)
    return true;
  broker.Signal(SIGKILL);
  (void)broker.WaitExit();
  strWhy = "mosquitto did not start: " + broker.Stderr();
  return false;
}

bool CMosquittoBroker::Stop() {
  if (!m_pBroker)
    return true;
  m_pBroker->Signal(SIGTERM);
  return m_pBroker->WaitExit(std::chrono::seconds(30)).has_value();
}

std::string CMosquittoBroker::Log() const {
  return m_strEarlierLogs + (m_pBroker ? m_pBroker->Stderr() : std::string());
}
