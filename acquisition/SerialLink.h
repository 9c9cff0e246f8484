#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logstore/SerialFrame.h"
#include "platform/SerialDevice.h"

// Opens the named port for reading only with the device's line settings. Null when the name
// is empty, too long for this platform, or no usable port; strWhy and eError then say why.
std::unique_ptr<CSerialDevice> OpenSerialPort(CSerialPortOpener& opener, std::string_view strName,
                                              std::string& strWhy, EPortError& eError);
std::unique_ptr<CSerialDevice> OpenSerialPort(CSerialPortOpener& opener, std::string_view strName,
                                              std::string& strWhy);

enum class EPollResult {
  kOk,    // the device is there (frames may or may not have come)
  kGone,  // the device vanished: close the port and open it again by name later
};

// One poll: reads the whole frames already waiting (queue size / 9 reads of 9 bytes) and
// hands each to onFrame before the next read. A short read drops its bytes.
EPollResult PollPort(CSerialDevice& device, const std::function<void(const SerialFrame&)>& onFrame);
