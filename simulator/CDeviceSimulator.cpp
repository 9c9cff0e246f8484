/*
 * Plays a serial device on a pseudo-terminal: a worker thread builds numbered frames and writes
 * them at a fixed pace, or as fast as there is room. Start creates the terminal if Plug has not
 * done so, then launches the thread, whose loop in Run sleeps, builds a frame and sends it. Stop
 * joins the thread before it drops the terminal, because the loop uses the terminal without a
 * lock. Progress is published through atomics that other threads can read while the loop runs.
 */
#include "simulator/CDeviceSimulator.h"

#include <chrono>

namespace {

using std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRoomWait{10};  // longest wait for room before a stop check

unsigned char Digit(std::uint64_t nValue) {
  return static_cast<unsigned char>('0' + nValue % 10);
}

}  // namespace

CDeviceSimulator::CDeviceSimulator(double dFramesPerSecond, unsigned char byLastByte,
                                   std::uint64_t nCount)
    : m_dFramesPerSecond(dFramesPerSecond > 0 ? dFramesPerSecond : 0),
      m_byLastByte(byLastByte),
      m_nCount(nCount) {}

CDeviceSimulator::~CDeviceSimulator() {
  Stop();
}

bool CDeviceSimulator::Plug(std::string& strWhy) {
  if (m_pDevice) {
    strWhy = "the simulated device is already plugged in";
    return false;
  }
  m_pDevice = CreatePseudoTerminal(strWhy);
  if (!m_pDevice)
    return false;
  m_strDevicePath = m_pDevice->PortPath();
  return true;
}

bool CDeviceSimulator::Start(std::string& strWhy) {
  if (m_thread.joinable()) {
    strWhy = "the simulated device is already running";
    return false;
  }
  if (!m_pDevice && !Plug(strWhy))
    return false;
  m_thread = std::jthread([this](std::stop_token stopToken) { Run(stopToken); });
  return true;
}

void CDeviceSimulator::Stop() {
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
  m_pDevice.reset();  // unplugged: the port side sees a hang-up
}

SerialFrame CDeviceSimulator::MakeFrame(std::uint64_t nIndex, unsigned char byLastByte) {
  SerialFrame frame;
  auto& ab = frame.abBytes;
  // Index 123456 (hex 1E240) gives the bytes 6 4 5 4 0 3 1 2 and then the last byte: the decimal
  // digits are scattered, and bytes 3 and 4 hold the low hex digits 4 and 0.
  ab[0] = Digit(nIndex);
  ab[1] = Digit(nIndex / 100);
  ab[2] = Digit(nIndex / 10);
  // '0' + 10..15 is ':'..'?', the bytes the logger raises to 'A'..'F'.
  ab[3] = static_cast<unsigned char>('0' + (nIndex >> 4 & 0xF));
  ab[4] = static_cast<unsigned char>('0' + (nIndex & 0xF));
  ab[5] = Digit(nIndex / 1000);
  ab[6] = Digit(nIndex / 100000);
  ab[7] = Digit(nIndex / 10000);
  ab[8] = byLastByte;
  return frame;
}

void CDeviceSimulator::Run(std::stop_token stopToken) {
  const bool bPaced = m_dFramesPerSecond > 0;
  const std::chrono::duration<double> period(bPaced ? 1.0 / m_dFramesPerSecond : 0.0);
  auto start = steady_clock::now();
  std::uint64_t nSinceStart = 0;
  bool bFailed = false;
  for (std::uint64_t nIndex = 0; m_nCount == 0 || nIndex < m_nCount; ++nIndex) {
    if (bPaced) {
      // Each due time is counted from start, not from the previous wake-up, so late wake-ups do
      // not add up: at 100 frames per second, frame 5 is due 50 ms after start.
      SleepUntil(start + std::chrono::duration_cast<steady_clock::duration>(
                             period * static_cast<double>(nSinceStart)),
                 stopToken);
    }
    if (stopToken.stop_requested())
      return;
    const auto beforeSend = steady_clock::now();
    if (!SendFrame(MakeFrame(nIndex, m_byLastByte), stopToken)) {
      // SendFrame returns false for a stop as well as for a failure; only a failure may mark an
      // endless run as done.
      bFailed = !stopToken.stop_requested();
      break;
    }
    m_nFramesSent.store(nIndex + 1, std::memory_order_release);
    ++nSinceStart;
    // A full pty held the device back (no reader for a long while): take up the pace from
    // now rather than sending the backlog in one burst.
    if (bPaced && steady_clock::now() - beforeSend > period) {
      start = steady_clock::now();
      nSinceStart = 0;
    }
  }
  if (bFailed || m_nCount != 0)
    m_bDone.store(true, std::memory_order_release);
}

bool CDeviceSimulator::SendFrame(const SerialFrame& frame, std::stop_token& stopToken) {
  std::size_t nOffset = 0;
  while (nOffset < frame.abBytes.size()) {
    if (stopToken.stop_requested())
      return false;
    std::size_t nWritten = 0;
    switch (m_pDevice->WriteSome(frame.abBytes.data() + nOffset, frame.abBytes.size() - nOffset,
                                 nWritten)) {
      case CPseudoTerminal::EWrite::kWritten:
        nOffset += nWritten;
        break;
      case CPseudoTerminal::EWrite::kFull:
        // The wait is bounded so that the loop gets back to its stop check even when nobody reads.
        m_pDevice->WaitWritable(kRoomWait);
        break;
      case CPseudoTerminal::EWrite::kFailed:
        return false;
    }
  }
  return true;
}

void CDeviceSimulator::SleepUntil(steady_clock::time_point until, std::stop_token& stopToken) {
  std::unique_lock lock(m_mxWake);
  // The predicate is constantly false, so a spurious wake-up goes back to waiting; just the
  // deadline or a stop request ends the sleep.
  m_cvWake.wait_until(lock, stopToken, until, [] { return false; });
}
