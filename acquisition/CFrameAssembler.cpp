/*
 * Copies incoming bytes into one reused frame buffer, hands it to the sink when full, and times
 * the line's silence from poll to poll.
 */
#include "acquisition/CFrameAssembler.h"

#include <algorithm>

void CFrameAssembler::Add(const unsigned char* pBytes, std::size_t nBytes,
                          const FrameSink& onFrame) {
  while (nBytes > 0) {
    const std::size_t nTake = std::min(nBytes, Missing());
    std::copy_n(pBytes, nTake, m_frame.abBytes.begin() + static_cast<std::ptrdiff_t>(m_nHeld));
    m_nHeld += nTake;
    pBytes += nTake;
    nBytes -= nTake;
    if (m_nHeld == kFrameSize) {
      // Cleared before the call, so a sink that throws leaves no full frame behind. With 5 bytes
      // held, 9 more complete one frame and leave 5.
      m_nHeld = 0;
      onFrame(m_frame);
    }
  }
}

std::chrono::steady_clock::duration CFrameAssembler::IdleFor(
    std::size_t nWaiting, std::chrono::steady_clock::time_point now) {
  // Only this reader takes bytes away, so as many as the last poll left means none came.
  if (nWaiting == 0 || nWaiting != m_nWaitingAfterPoll) {
    m_lastNewByte = now;
    return {};
  }
  return now - m_lastNewByte;
}

std::size_t CFrameAssembler::DropHeld() {
  const std::size_t nDropped = m_nHeld;
  m_nHeld = 0;
  return nDropped;
}
