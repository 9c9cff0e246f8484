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

EPollResult PollPort(CSerialDevice& device, CFrameAssembler& assembler,
                     const CFrameAssembler::FrameSink& onFrame, std::size_t& nDropped,
                     std::chrono::steady_clock::time_point now) {
  nDropped = 0;
  std::size_t nQueued = 0;
  if (!device.GetQueueSize(nQueued)) {
    if (device.IsGone())
      return EPollResult::kGone;
    nQueued = 0;  // a failed query counts as an empty queue
  }
  SerialFrame buffer;
  const std::size_t nWaiting = assembler.Held() + nQueued;
  const auto idle = assembler.IdleFor(nWaiting, now);
  if (nWaiting < kFrameSize && idle >= kIncompleteFrameIdle) {
    // Part of a frame, and not one new byte for a whole poll interval: a device sending back
    // to back never leaves that, so it is a slip (a start mid-frame, a glitch). Dropping it
    // lets the next byte begin a frame, instead of every later frame staying shifted.
    std::size_t nRead = 0;
    if (nQueued > 0)
      (void)device.Read(buffer.abBytes.data(), nQueued, nRead);
    nDropped = assembler.DropHeld() + nRead;
    assembler.SetWaitingAfterPoll(0);
    return device.IsGone() ? EPollResult::kGone : EPollResult::kOk;
  }
  // Only what completes whole frames already received; the rest waits for a later poll.
  const std::size_t nFrames = nWaiting / kFrameSize;
  std::size_t nTaken = 0;
  for (std::size_t i = 0; i < nFrames; ++i) {
    std::size_t nRead = 0;
    // A failed or short read keeps what it got, and the later reads still take place: the
    // frame is completed by the next one.
    (void)device.Read(buffer.abBytes.data(), assembler.Missing(), nRead);
    nTaken += nRead;
    assembler.Add(buffer.abBytes.data(), nRead, onFrame);
  }
  const std::size_t nLeftInDriver = nQueued > nTaken ? nQueued - nTaken : 0;
  assembler.SetWaitingAfterPoll(assembler.Held() + nLeftInDriver);
  return device.IsGone() ? EPollResult::kGone : EPollResult::kOk;
}
