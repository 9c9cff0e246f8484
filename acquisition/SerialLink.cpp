#include "acquisition/SerialLink.h"

#include <string>

std::unique_ptr<CSerialDevice> OpenSerialPort(CSerialPortOpener& opener, std::string_view strName,
                                              std::string& strWhy) {
  EPortError eError = EPortError::kNone;
  return OpenSerialPort(opener, strName, strWhy, eError);
}

std::unique_ptr<CSerialDevice> OpenSerialPort(CSerialPortOpener& opener, std::string_view strName,
                                              std::string& strWhy, EPortError& eError) {
  strWhy.clear();
  eError = EPortError::kOther;
  if (strName.empty()) {
    strWhy = "no port is configured";
    return nullptr;
  }
  return opener.Open(strName, strWhy, eError);
}

EPollResult PollPort(CSerialDevice& device,
                     const std::function<void(const SerialFrame&)>& onFrame) {
  std::size_t nQueued = 0;
  if (!device.GetQueueSize(nQueued)) {
    if (device.IsGone())
      return EPollResult::kGone;
    nQueued = 0;  // a failed query counts as an empty queue
  }
  // Only whole frames already received; the rest waits for a later poll.
  const std::size_t nFrames = nQueued / kFrameSize;
  for (std::size_t i = 0; i < nFrames; ++i) {
    SerialFrame frame;
    std::size_t nRead = 0;
    // A failed or short read loses its bytes; the later reads still take place, so every
    // later frame is shifted by what was lost.
    if (device.Read(frame.abBytes.data(), kFrameSize, nRead) && nRead == kFrameSize) {
      onFrame(frame);
    }
  }
  return device.IsGone() ? EPollResult::kGone : EPollResult::kOk;
}
