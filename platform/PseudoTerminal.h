#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// A pseudo-terminal that plays a serial device: the device side is kept here, the port side
// is a path that any serial port opener opens. Used by one thread at a time.
class CPseudoTerminal {
 public:
  enum class EWrite {
    kWritten,  // nWritten > 0 bytes went in
    kFull,     // nothing went in: the buffer is full (or no reader yet); try again later
    kFailed,   // the device side is closed or broken
  };

  virtual ~CPseudoTerminal() = default;
  // The port to open, e.g. "/dev/pts/3".
  virtual const std::string& PortPath() const = 0;
  // Writes as much of the bytes as the terminal takes now, without waiting.
  virtual EWrite WriteSome(const unsigned char* pBytes, std::size_t nBytes,
                           std::size_t& nWritten) = 0;
  // Waits up to timeout for room in the buffer. false at timeout.
  [[nodiscard]] virtual bool WaitWritable(std::chrono::milliseconds timeout) = 0;
  // Unplugs the device: the port side sees a hang-up.
  virtual void Unplug() = 0;
};

// A new pseudo-terminal whose port side passes bytes unchanged; null with strWhy where there
// is none to be had (Windows has no pseudo-terminals).
std::unique_ptr<CPseudoTerminal> CreatePseudoTerminal(std::string& strWhy);
