#include "CFakeOldBroker.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

bool ReadAll(int hSocket, void* pBuffer, std::size_t nBytes) {
  auto* pBytes = static_cast<unsigned char*>(pBuffer);
  while (nBytes > 0) {
    const ssize_t nGot = ::recv(hSocket, pBytes, nBytes, 0);
    if (nGot <= 0)
      return false;
    pBytes += nGot;
    nBytes -= static_cast<std::size_t>(nGot);
  }
  return true;
}

bool WriteAll(int hSocket, const std::string& strBytes) {
  return ::send(hSocket, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(strBytes.size());
}

// One packet: its first byte and its body.
bool ReadPacket(int hSocket, unsigned char& byHeader, std::string& strBody) {
  if (!ReadAll(hSocket, &byHeader, 1))
    return false;
  std::size_t nLength = 0;
  for (int nShift = 0;; nShift += 7) {
    unsigned char byLength = 0;
    if (nShift > 21 || !ReadAll(hSocket, &byLength, 1))
      return false;
    nLength |= static_cast<std::size_t>(byLength & 0x7F) << nShift;
    if ((byLength & 0x80) == 0)
      break;
  }
  strBody.assign(nLength, '\0');
  return nLength == 0 || ReadAll(hSocket, strBody.data(), nLength);
}

}  // namespace

CFakeOldBroker::CFakeOldBroker() {
  m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nSize = sizeof address;
  if (m_hListen < 0 || ::bind(m_hListen, reinterpret_cast<sockaddr*>(&address), nSize) != 0 ||
      ::listen(m_hListen, 4) != 0 ||
      ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&address), &nSize) != 0)
    return;
  m_nPort = ntohs(address.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

CFakeOldBroker::~CFakeOldBroker() {
  m_bStop = true;
  if (m_thread.joinable())
    m_thread.join();
  if (m_hListen >= 0)
    ::close(m_hListen);
}

std::vector<std::string> CFakeOldBroker::Payloads() const {
  std::lock_guard lock(m_mx);
  return m_payloads;
}

std::vector<int> CFakeOldBroker::ConnectLevels() const {
  std::lock_guard lock(m_mx);
  return m_levels;
}

void CFakeOldBroker::Serve() {
  while (!m_bStop) {
    pollfd wait{m_hListen, POLLIN, 0};
    if (::poll(&wait, 1, 50) != 1)
      continue;
    const int hClient = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (hClient < 0)
      continue;
    Talk(hClient);
    ::close(hClient);
  }
}

void CFakeOldBroker::Talk(int hClient) {
  unsigned char byHeader = 0;
  std::string strBody;
  // CONNECT: protocol name "MQTT" (2-byte length first), then the level.
  if (!ReadPacket(hClient, byHeader, strBody) || byHeader != 0x10 || strBody.size() < 7)
    return;
  const int nLevel = static_cast<unsigned char>(strBody[6]);
  {
    std::lock_guard lock(m_mx);
    m_levels.push_back(nLevel);
  }
  if (nLevel != 4) {
    (void)WriteAll(hClient, std::string("\x20\x02\x00\x01", 4));
    return;
  }
  if (!WriteAll(hClient, std::string("\x20\x02\x00\x00", 4)))
    return;
  while (!m_bStop) {
    pollfd wait{hClient, POLLIN, 0};
    if (::poll(&wait, 1, 50) != 1)
      continue;
    if (!ReadPacket(hClient, byHeader, strBody))
      return;
    if ((byHeader & 0xF0) == 0x30 && strBody.size() >= 4) {  // PUBLISH, QoS 1
      const std::size_t nTopic =
          (static_cast<unsigned char>(strBody[0]) << 8) | static_cast<unsigned char>(strBody[1]);
      const std::size_t nPayloadAt = 2 + nTopic + 2;
      if (nPayloadAt > strBody.size())
        return;
      {
        std::lock_guard lock(m_mx);
        m_payloads.push_back(strBody.substr(nPayloadAt));
      }
      std::string strAck("\x40\x02", 2);
      strAck += strBody.substr(2 + nTopic, 2);
      if (!WriteAll(hClient, strAck))
        return;
    } else if (byHeader == 0xC0) {  // PINGREQ
      (void)WriteAll(hClient, std::string("\xD0\x00", 2));
    } else if (byHeader == 0xE0) {  // DISCONNECT
      return;
    }
  }
}
