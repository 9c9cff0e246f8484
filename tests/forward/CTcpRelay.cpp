#include "tests/forward/CTcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "tests/forward/Loopback.h"

CTcpRelay::CTcpRelay(int nServerPort) : m_nServerPort(nServerPort) {}

CTcpRelay::~CTcpRelay() {
  {
    std::lock_guard lock(m_mx);
    m_bStopping = true;
  }
  // Ends a blocked accept().
  if (m_listener.IsOpen())
    (void)::shutdown(m_listener.Get(), SHUT_RDWR);
  if (m_acceptor.joinable())
    m_acceptor.join();
  (void)CutAll();
}

bool CTcpRelay::Start() {
  m_listener = CPosixFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t nLength = sizeof address;
  if (!m_listener.IsOpen() ||
      ::bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener.Get(), 16) != 0 ||
      ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
    return false;
  m_nPort = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void CTcpRelay::AcceptLoop() {
  for (;;) {
    CPosixFd client(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.IsOpen()) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;  // shut down by the destructor
    }
    CPosixFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(m_nServerPort);
    if (!server.IsOpen() ||
        ::connect(server.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      continue;  // the client sees its connection closed, as with a server that is down
    std::lock_guard lock(m_mx);
    if (m_bStopping)
      return;
    auto pLink = std::make_unique<CLink>();
    pLink->client = std::move(client);
    pLink->server = std::move(server);
    pLink->toServer = std::thread(&CTcpRelay::Pump, pLink->client.Get(), pLink->server.Get());
    pLink->toClient = std::thread(&CTcpRelay::Pump, pLink->server.Get(), pLink->client.Get());
    m_links.push_back(std::move(pLink));
  }
}

void CTcpRelay::Pump(int hFrom, int hTo) {
  char buffer[16384];
  for (;;) {
    const ssize_t nRead = ::recv(hFrom, buffer, sizeof buffer, 0);
    if (nRead < 0 && errno == EINTR)
      continue;
    if (nRead <= 0)
      break;
    for (ssize_t nSent = 0; nSent < nRead;) {
      const ssize_t n =
          ::send(hTo, buffer + nSent, static_cast<std::size_t>(nRead - nSent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      nSent += n;
    }
  }
  // An orderly end on one side is passed on to the other.
  (void)::shutdown(hTo, SHUT_WR);
}

void CTcpRelay::Reset(CLink& link) {
  // shutdown() wakes the pumps, in recv() or in a send() that waits for room; with a zero
  // linger time the close() after it sends RST, so unread bytes are thrown away on both sides.
  const linger reset{1, 0};
  for (CPosixFd* pSocket : {&link.client, &link.server}) {
    (void)::setsockopt(pSocket->Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    (void)::shutdown(pSocket->Get(), SHUT_RDWR);
  }
  link.toServer.join();
  link.toClient.join();
  link.client.Close();
  link.server.Close();
}

std::size_t CTcpRelay::CutAll() {
  std::vector<std::unique_ptr<CLink>> links;
  {
    std::lock_guard lock(m_mx);
    links.swap(m_links);
  }
  for (const auto& pLink : links)
    Reset(*pLink);
  return links.size();
}
