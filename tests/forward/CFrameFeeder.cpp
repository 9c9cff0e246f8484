/*
 * Sends numbered frames into the harness's port from a thread that the constructor starts and
 * Stop() joins. Feed() holds the mutex except while it sends or waits, so Stop() can set the flag
 * in between and wake the pacing wait. Only that thread writes the atomic frame counter; others
 * read it through Next().
 */
#include "tests/forward/CFrameFeeder.h"

#include <algorithm>
#include <chrono>

#include "simulator/CDeviceSimulator.h"

namespace {

constexpr std::uint64_t kBurstChunk = 100;
constexpr auto kPaceStep = std::chrono::milliseconds(20);
constexpr auto kSendTimeout = std::chrono::milliseconds(200);

}  // namespace

// m_thread is declared last in the class, so the counter, mutex and flag exist before the thread
// that uses them starts.
CFrameFeeder::CFrameFeeder(CLoggerHarness& harness, EPace ePace, std::uint64_t nLimit)
    : m_thread([this, &harness, ePace, nLimit] { Feed(harness, ePace, nLimit); }) {}

CFrameFeeder::~CFrameFeeder() {
  Stop();
}

void CFrameFeeder::Stop() {
  {
    std::lock_guard lock(m_mx);
    m_bStop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable())
    m_thread.join();
}

void CFrameFeeder::Feed(CLoggerHarness& harness, EPace ePace, std::uint64_t nLimit) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(m_mx);
  while (!m_bStop && m_nNext < nLimit) {
    std::uint64_t nCount = kBurstChunk;
    if (ePace == EPace::kLineRate) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      const auto nDue =
          static_cast<std::uint64_t>(elapsed.count() * CDeviceSimulator::kLineRateFramesPerSecond);
      // With 250 frames due and 248 sent this gives 2; the comparison keeps the unsigned
      // subtraction from wrapping.
      nCount = nDue > m_nNext ? nDue - m_nNext : 0;
    }
    nCount = std::min(nCount, nLimit - m_nNext);
    if (nCount > 0) {
      lock.unlock();
      (void)harness.Send(m_nNext, nCount, kSendTimeout);
      m_nNext += nCount;
      lock.lock();
    }
    // Pacing only: the line rate's next frames, or another thread's Stop().
    if (ePace == EPace::kLineRate)
      m_wake.wait_for(lock, kPaceStep, [this] { return m_bStop; });
  }
}
