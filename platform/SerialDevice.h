#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Limits.h"

// An open serial port, read only, at 9600 baud 8N1 with RTS/CTS handshake. The destructor
// closes it. Used by one thread at a time.
class CSerialDevice {
 public:
  virtual ~CSerialDevice() = default;
  // Bytes waiting in the driver's input queue; also clears a pending line-error state.
  // false when the query failed: the caller counts the queue as empty.
  [[nodiscard]] virtual bool GetQueueSize(std::size_t& nBytes) = 0;
  // Reads up to nBytes; gives up after 20 ms between two bytes or 9 ms per byte + 100 ms
  // in all. false when the read failed; nRead tells what arrived either way.
  [[nodiscard]] virtual bool Read(unsigned char* pBuffer, std::size_t nBytes,
                                  std::size_t& nRead) = 0;
  // true once the device was seen to vanish (hang-up, unplugged): it will not come back
  // through this handle, only through a new open.
  virtual bool IsGone() const = 0;
  // Sets the device's line settings again, as an open does, but keeps the bytes the port
  // holds. false when the port refused them.
  [[nodiscard]] virtual bool ApplyLineSettings() = 0;
};

// Why a port could not be opened, as far as a user can act on it.
enum class EPortError {
  kNone,        // it opened
  kNotFound,    // no such device (yet): unplugged, or a wrong name
  kPermission,  // the device is there but this user may not open it
  kInUse,       // another program holds it
  kOther,       // not a serial device, a bad name, or settings the driver refuses
};

// Opens serial ports by the name the system lists them under.
class CSerialPortOpener {
 public:
  virtual ~CSerialPortOpener() = default;
  // Opens and configures the port. Returns null when there is no usable port by that name
  // (nothing stays open then) and says why in strWhy and eError.
  virtual std::unique_ptr<CSerialDevice> Open(std::string_view strName, std::string& strWhy,
                                              EPortError& eError) = 0;
  std::unique_ptr<CSerialDevice> Open(std::string_view strName, std::string& strWhy) {
    EPortError eError = EPortError::kNone;
    return Open(strName, strWhy, eError);
  }
};

std::unique_ptr<CSerialPortOpener> CreateSerialPortOpener();
