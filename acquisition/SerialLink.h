#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "acquisition/CFrameAssembler.h"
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

// One poll: reads what completes the whole frames already waiting, with the bytes the
// assembler holds ((held + queue size) / 9 reads, each of what the frame misses), and hands
// each frame to onFrame before the next read. A short or failed read keeps its bytes in the
// assembler. An incomplete frame that saw no new byte since the last poll is dropped, what
// the driver held of it included: nDropped tells its bytes (0 when none).
EPollResult PollPort(CSerialDevice& device, CFrameAssembler& assembler,
                     const CFrameAssembler::FrameSink& onFrame, std::size_t& nDropped,
                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// How long an incomplete frame waits for its next byte before it is dropped: the worker's
// poll interval. At 9600 baud a whole frame takes 9.4 ms.
inline constexpr std::chrono::milliseconds kIncompleteFrameIdle{100};
