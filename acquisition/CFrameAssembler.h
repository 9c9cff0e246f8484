#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "logstore/SerialFrame.h"

// Puts the port's bytes together into frames across reads: a frame may need more than one
// read, so the bytes of a short or failed read are kept for the next one, and a slip costs no
// more than the frame it hit. Frames carry no markers: what puts the grouping back in step is
// an idle line, on which an incomplete frame is dropped (PollPort decides when). Used by the
// worker's thread only; a new port starts with a new assembler.
class CFrameAssembler {
 public:
  using FrameSink = std::function<void(const SerialFrame&)>;

  // Bytes of the incomplete frame held now (0 to 8).
  std::size_t Held() const { return m_nHeld; }
  // Bytes still missing from the frame being put together (1 to 9).
  std::size_t Missing() const { return kFrameSize - m_nHeld; }
  // Takes nBytes; each frame they complete goes to onFrame, in order.
  void Add(const unsigned char* pBytes, std::size_t nBytes, const FrameSink& onFrame);
  // Drops the incomplete frame; the number of bytes it held.
  std::size_t DropHeld();

  // The line's bytes as a poll finds them, here and in the driver: how long the bytes waiting
  // now have seen no new byte (none when a new one came since the last poll, or none wait).
  std::chrono::steady_clock::duration IdleFor(std::size_t nWaiting,
                                              std::chrono::steady_clock::time_point now);
  // What waits, here and in the driver, as the poll ends.
  void SetWaitingAfterPoll(std::size_t nBytes) { m_nWaitingAfterPoll = nBytes; }

 private:
  SerialFrame m_frame;
  std::size_t m_nHeld = 0;
  std::size_t m_nWaitingAfterPoll = 0;
  std::chrono::steady_clock::time_point m_lastNewByte{};
};
