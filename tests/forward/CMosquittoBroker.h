#pragma once

#include <memory>
#include <string>

#include "tests/support/CChildProcess.h"

// The files of a TLS listener, all PEM.
struct CBrokerTls {
  std::string strCaFile;
  std::string strCertFile;
  std::string strKeyFile;
};

// A real mosquitto broker on 127.0.0.1, with its configuration, persistence and nothing else
// in strFolder (which must outlive it). Anonymous clients are allowed. Its ports are chosen free
// at the first Start and kept, so a broker stopped and started again is the same broker to its
// clients, with the sessions and queued messages it saved at the stop.
class CMosquittoBroker {
 public:
  explicit CMosquittoBroker(std::string strFolder);
  ~CMosquittoBroker();
  CMosquittoBroker(const CMosquittoBroker&) = delete;
  CMosquittoBroker& operator=(const CMosquittoBroker&) = delete;

  // Before the first Start: a second listener that speaks only TLS, on TlsPort().
  void EnableTls(const CBrokerTls& tls) { m_tls = tls; }

  // Starts the broker and waits until every listener accepts connections. false (with the
  // broker's own words in strWhy) otherwise.
  [[nodiscard]] bool Start(std::string& strWhy);
  // SIGTERM, so the broker saves its sessions; true once it has ended.
  bool Stop();

  int Port() const { return m_nPort; }
  int TlsPort() const { return m_nTlsPort; }
  // The running broker's process id; -1 when it does not run.
  int Pid() const { return m_pBroker ? m_pBroker->Pid() : -1; }
  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_nPort); }
  // What the broker has logged so far (its stderr), for a failure's message.
  std::string Log() const;

 private:
  bool StartOnce(std::string& strWhy);
  bool WriteConfig() const;

  std::string m_strFolder;
  CBrokerTls m_tls;
  int m_nPort = 0;
  int m_nTlsPort = 0;
  std::string m_strEarlierLogs;
  std::unique_ptr<CChildProcess> m_pBroker;
};

// A TCP port on 127.0.0.1 that nobody listens on just now; 0 when none could be had.
int FreeLoopbackPort();
// Whether something accepts a TCP connection on 127.0.0.1:nPort.
bool AcceptsConnections(int nPort);
