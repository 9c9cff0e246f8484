#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/CPosixFd.h"

// A TCP relay on 127.0.0.1 in front of a server on the same host: every connection accepted
// on Port() is joined to a new connection to the server, byte for byte, until CutAll() resets
// them all at once, as a network fault would. New connections are taken after a cut as before.
class CTcpRelay {
 public:
  explicit CTcpRelay(int nServerPort);
  ~CTcpRelay();
  CTcpRelay(const CTcpRelay&) = delete;
  CTcpRelay& operator=(const CTcpRelay&) = delete;

  // Listens on a free port; false when it cannot.
  [[nodiscard]] bool Start();
  int Port() const { return m_nPort; }
  // Resets every connection relayed now, both sides, and returns how many there were.
  std::size_t CutAll();

 private:
  // One accepted connection and its way on to the server, each direction pumped by a thread.
  struct CLink {
    CPosixFd client;
    CPosixFd server;
    std::thread toServer;
    std::thread toClient;
  };

  void AcceptLoop();
  static void Pump(int hFrom, int hTo);
  static void Reset(CLink& link);

  int m_nServerPort;
  int m_nPort = 0;
  CPosixFd m_listener;
  std::thread m_acceptor;
  std::mutex m_mx;
  bool m_bStopping = false;
  std::vector<std::unique_ptr<CLink>> m_links;
};
