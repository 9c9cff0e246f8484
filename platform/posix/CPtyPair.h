#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/PseudoTerminal.h"
#include "platform/posix/CPosixFd.h"

// A pseudo-terminal pair that plays a serial device. The device side (master) is kept; the
// port side (slave) is left closed after set-up, so the logger's open is its only user.
// Bytes written while no one has the port open wait in the pty's buffer, handled by the line
// settings of that moment. Used by one thread at a time. Tests use it directly, to reach the
// line settings through MasterFd() or to leave the port as a new one.
class CPtyPair final : public CPseudoTerminal {
 public:
  // How Open leaves the port side.
  enum class EPort {
    kRaw,    // raw mode, so bytes pass unchanged whatever the reader sets
    kAsNew,  // as the kernel made it (IXON, ICRNL, ICANON, ECHO ...), like a port no program
             // has configured yet: only the reader's own settings keep the bytes intact
  };
  CPtyPair() = default;
  CPtyPair(const CPtyPair&) = delete;
  CPtyPair& operator=(const CPtyPair&) = delete;

  // Creates the pair. false (with strWhy) when no pseudo-terminal could be made.
  [[nodiscard]] bool Open(std::string& strWhy, EPort ePort = EPort::kRaw);
  // The port to open, e.g. "/dev/pts/3".
  const std::string& SlavePath() const { return m_strSlavePath; }
  const std::string& PortPath() const override { return m_strSlavePath; }
  bool IsOpen() const { return m_master.IsOpen(); }
  // The device side's descriptor (-1 once closed). A pty's termios are shared by both sides,
  // so tests read the port's line settings through it.
  int MasterFd() const { return m_master.Get(); }

  // Writes as much of the bytes as the pty takes now, without waiting.
  EWrite WriteSome(const unsigned char* pBytes, std::size_t nBytes, std::size_t& nWritten) override;
  // Waits up to timeout (while the buffer is full) until every byte is in. false otherwise.
  [[nodiscard]] bool Write(std::string_view bytes,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits up to timeout for room in the buffer. false at timeout.
  bool WaitWritable(std::chrono::milliseconds timeout) override;

  // Unplugs the device: the port side sees a hang-up.
  void CloseMaster() { m_master.Close(); }
  void Unplug() override { CloseMaster(); }

 private:
  CPosixFd m_master;
  std::string m_strSlavePath;
};
