#include "app/headless/CStreamPrinter.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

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
  std::string strQueue;
  bool bStop = false;
  bool bClosed = false;
  bool bEnded = false;
  bool bInline = false;  // no thread: Print writes itself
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

  void Run() {
    std::string strChunk;
    for (;;) {
      {
        std::unique_lock lock(mx);
        cv.wait(lock, [this] { return !strQueue.empty() || bStop; });
        if (strQueue.empty())
          break;
        const std::size_t nTake = strQueue.size() < kChunk ? strQueue.size() : kChunk;
        strChunk.assign(strQueue, 0, nTake);
        strQueue.erase(0, nTake);
      }
      std::string_view rest(strChunk);
      while (!rest.empty()) {
        std::size_t nWritten = 0;
        const auto eResult = pStream->Write(rest, kWriteSlice, nWritten);
        if (eResult == COutputStream::EResult::kWritten) {
          rest.remove_prefix(nWritten);
        } else if (eResult == COutputStream::EResult::kClosed) {
          {
            std::lock_guard lock(mx);
            bClosed = true;
            // Counted in lines: what was in flight and what was still waiting.
            nDroppedTotal +=
                static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n') +
                                           std::count(strQueue.begin(), strQueue.end(), '\n'));
            strQueue.clear();
          }
          Tell(EEvent::kClosed, 0);
          Finish();
          return;
        } else {
          std::lock_guard lock(mx);
          if (bStop && steady_clock::now() >= stopDeadline)
            break;
        }
      }
      std::lock_guard lock(mx);
      if (bStop && steady_clock::now() >= stopDeadline)
        break;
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
  {
    std::lock_guard lock(state.mx);
    if (state.bStop)
      return;
    if (state.bClosed || state.strQueue.size() + strText.size() > state.nMaxQueued) {
      ++state.nDroppedTotal;
      bTellDropping = !state.bClosed && !state.bDropping;
      state.bDropping = true;
    } else {
      state.bDropping = false;  // room again: the next run of drops is told anew
      state.strQueue.append(strText);
    }
  }
  state.cv.notify_all();
  if (bTellDropping)
    state.Tell(EEvent::kDropped, 1);
}

void CStreamPrinter::PrintInline(std::string_view strText) {
  CState& state = *m_pState;
  std::lock_guard lock(state.mx);
  if (state.bClosed || state.bStop)
    return;
  const auto deadline = steady_clock::now() + kInlineBound;
  while (!strText.empty() && steady_clock::now() < deadline) {
    std::size_t nWritten = 0;
    const auto eResult = state.pStream->Write(strText, kWriteSlice, nWritten);
    if (eResult == COutputStream::EResult::kClosed) {
      state.bClosed = true;
      return;
    }
    strText.remove_prefix(nWritten);
  }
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
  if (state.bInline)
    return;
  {
    std::unique_lock lock(state.mx);
    // One write slice more than the bound: the thread looks at the deadline between slices.
    (void)state.cv.wait_for(lock, flushBound + kWriteSlice + milliseconds(50),
                            [&state] { return state.bEnded; });
  }
  std::lock_guard lock(state.mxEvent);
  state.onEvent = nullptr;
}
