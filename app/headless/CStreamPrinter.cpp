#include "app/headless/CStreamPrinter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// How long one write waits before the printer looks at its stop flag again.
constexpr milliseconds kWriteSlice{50};
// Taken off the queue at once, so the lock is never held while writing.
constexpr std::size_t kChunk = 64 * 1024;
// Without a thread of its own, one piece waits at most this long for the reader.
constexpr milliseconds kInlineBound{200};

}  // namespace

struct CStreamPrinter::CState {
  std::unique_ptr<COutputStream> pStream;
  std::size_t nMaxQueued = 0;

  std::mutex mx;
  std::condition_variable cv;
  // Whole pieces as handed over, so that drops are counted in pieces, whatever bytes a piece
  // holds (a frame byte may be a line feed).
  std::deque<std::string> queue;
  std::size_t nQueuedBytes = 0;
  std::size_t nInFlight = 0;  // pieces the thread took and has not written whole yet
  bool bStop = false;
  bool bClosed = false;
  bool bEnded = false;
  bool bCounted = false;  // Stop has counted what was left: the count is final
  bool bInline = false;   // no thread: Print writes itself
  steady_clock::time_point stopDeadline;
  bool bDropping = false;  // in a run of drops, told once
  std::uint64_t nDroppedTotal = 0;

  // Separate from mx so that an event handler may print on this or another printer.
  std::mutex mxEvent;
  FEvent onEvent;

  void Tell(EEvent eEvent, std::uint64_t nCount) {
    std::lock_guard lock(mxEvent);
    if (onEvent)
      onEvent(eEvent, nCount);
  }

  bool StopDue() const { return bStop && steady_clock::now() >= stopDeadline; }

  void Run() {
    std::string strChunk;
    std::vector<std::size_t> pieceEnds;  // where each piece of the chunk ends
    for (;;) {
      {
        std::unique_lock lock(mx);
        cv.wait(lock, [this] { return !queue.empty() || bStop; });
        if (queue.empty() || StopDue())
          break;
        strChunk.clear();
        pieceEnds.clear();
        do {
          strChunk += queue.front();
          pieceEnds.push_back(strChunk.size());
          nQueuedBytes -= queue.front().size();
          queue.pop_front();
        } while (!queue.empty() && strChunk.size() + queue.front().size() <= kChunk);
        nInFlight = pieceEnds.size();
      }
      std::size_t nDone = 0;   // bytes of the chunk written
      std::size_t nWhole = 0;  // pieces of the chunk written whole
      while (nDone < strChunk.size()) {
        std::size_t nWritten = 0;
        const auto eResult =
            pStream->Write(std::string_view(strChunk).substr(nDone), kWriteSlice, nWritten);
        std::unique_lock lock(mx);
        if (bCounted) {
          // Left behind by Stop, which counted what was left: nothing more to count.
          lock.unlock();
          Finish();
          return;
        }
        if (eResult == COutputStream::EResult::kWritten) {
          nDone += nWritten;
          while (nWhole < pieceEnds.size() && pieceEnds[nWhole] <= nDone)
            ++nWhole;
          nInFlight = pieceEnds.size() - nWhole;
        } else if (eResult == COutputStream::EResult::kClosed) {
          bClosed = true;
          // What was in flight, a piece begun included, and what was still waiting.
          nDroppedTotal += nInFlight + queue.size();
          nInFlight = 0;
          queue.clear();
          nQueuedBytes = 0;
          lock.unlock();
          Tell(EEvent::kClosed, 0);
          Finish();
          return;
        } else if (StopDue()) {
          lock.unlock();
          Finish();  // Stop counts what is in flight and queued
          return;
        }
      }
    }
    Finish();
  }

  void Finish() {
    {
      std::lock_guard lock(mx);
      bEnded = true;
    }
    cv.notify_all();
  }
};

CStreamPrinter::CStreamPrinter(std::unique_ptr<COutputStream> pStream, std::size_t nMaxQueued,
                               FEvent onEvent)
    : m_pState(std::make_shared<CState>()) {
  m_pState->pStream = std::move(pStream);
  m_pState->nMaxQueued = nMaxQueued;
  m_pState->onEvent = std::move(onEvent);
  // The thread shares the state, so one left behind by Stop still finds it alive.
  try {
    std::thread(&CState::Run, m_pState).detach();
  } catch (const std::system_error&) {
    // No thread to be had: print on the caller's thread, each piece within a bound.
    m_pState->bInline = true;
  }
}

CStreamPrinter::~CStreamPrinter() {
  Stop(milliseconds(0));
}

void CStreamPrinter::Print(std::string_view strText) {
  CState& state = *m_pState;
  if (state.bInline) {
    PrintInline(strText);
    return;
  }
  bool bTellDropping = false;
  bool bWake = false;
  {
    std::lock_guard lock(state.mx);
    if (state.bStop || state.bClosed || state.nQueuedBytes + strText.size() > state.nMaxQueued) {
      ++state.nDroppedTotal;
      bTellDropping = !state.bStop && !state.bClosed && !state.bDropping;
      state.bDropping = true;
    } else {
      state.bDropping = false;  // room again: the next run of drops is told anew
      // The thread waits only on an empty queue: the piece that fills it wakes the thread,
      // and the pieces of the same burst that follow go out with it in one write.
      bWake = state.queue.empty();
      state.queue.emplace_back(strText);
      state.nQueuedBytes += strText.size();
    }
  }
  if (bWake)
    state.cv.notify_all();
  if (bTellDropping)
    state.Tell(EEvent::kDropped, 1);
}

void CStreamPrinter::PrintInline(std::string_view strText) {
  CState& state = *m_pState;
  std::lock_guard lock(state.mx);
  if (state.bClosed || state.bStop) {
    ++state.nDroppedTotal;
    return;
  }
  const auto deadline = steady_clock::now() + kInlineBound;
  while (!strText.empty() && steady_clock::now() < deadline) {
    std::size_t nWritten = 0;
    const auto eResult = state.pStream->Write(strText, kWriteSlice, nWritten);
    if (eResult == COutputStream::EResult::kClosed) {
      state.bClosed = true;
      break;
    }
    strText.remove_prefix(nWritten);
  }
  if (!strText.empty())
    ++state.nDroppedTotal;
}

std::uint64_t CStreamPrinter::Dropped() const {
  std::lock_guard lock(m_pState->mx);
  return m_pState->nDroppedTotal;
}

void CStreamPrinter::Stop(milliseconds flushBound) {
  CState& state = *m_pState;
  {
    std::lock_guard lock(state.mx);
    if (!state.bStop) {
      state.bStop = true;
      state.stopDeadline = steady_clock::now() + flushBound;
    }
  }
  state.cv.notify_all();
  if (!state.bInline) {
    std::unique_lock lock(state.mx);
    // One write slice more than the bound: the thread looks at the deadline between slices.
    (void)state.cv.wait_for(lock, flushBound + kWriteSlice + milliseconds(50),
                            [&state] { return state.bEnded; });
  }
  {
    // What did not go out by now is dropped, whether the thread ended or a stalled write
    // still holds it: counted here, so that the count is final once Stop returns.
    std::lock_guard lock(state.mx);
    state.nDroppedTotal += state.nInFlight + state.queue.size();
    state.nInFlight = 0;
    state.queue.clear();
    state.nQueuedBytes = 0;
    state.bCounted = true;
  }
  std::lock_guard lock(state.mxEvent);
  state.onEvent = nullptr;
}
