/*
 * Turns the inotify events of one folder into timed waits for a file name. Watch opens one
 * non-blocking descriptor, WaitForMatch reads events from it in batches and keeps the unread rest
 * of a batch for the next call, and Forget drops both that rest and what the kernel still queues.
 * Watch has to succeed before a wait, which otherwise fails at its first read.
 */
#include "tests/faults/CFolderWatch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Room for many events at once: a busy folder sends one per line written.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

CFolderWatch::~CFolderWatch() {
  if (m_hNotify >= 0)
    ::close(m_hNotify);
}

bool CFolderWatch::Watch(const std::string& strFolder, std::string& strWhy) {
  if (m_hNotify < 0)
    m_hNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_hNotify < 0 ||
      ::inotify_add_watch(m_hNotify, strFolder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY) < 0) {
    strWhy = "cannot watch " + strFolder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool CFolderWatch::WaitForMatch(std::string_view strName, bool bStart, EChange eChange,
                                std::chrono::milliseconds deadline) {
  const std::uint32_t nWanted =
      eChange == EChange::kAppeared ? (IN_CREATE | IN_MOVED_TO) : IN_MODIFY;
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The events of the last read first: those after a match wait for the next call.
    while (m_nAt < m_nEnd) {
      const auto* pEvent = reinterpret_cast<const inotify_event*>(m_buffer.data() + m_nAt);
      // Events vary in length: len counts the name with its NUL padding. Stepping on before the
      // tests leaves a match behind for the next call.
      m_nAt += sizeof(inotify_event) + pEvent->len;
      // An event without a name concerns the folder itself or a queue overflow, not a file in it.
      if ((pEvent->mask & nWanted) == 0 || pEvent->len == 0)
        continue;
      const std::string_view strSeen(pEvent->name);
      if (bStart ? strSeen.starts_with(strName) : strSeen == strName)
        return true;
    }
    m_buffer.resize(kBufferBytes);
    const ssize_t nRead = ::read(m_hNotify, m_buffer.data(), m_buffer.size());
    m_nAt = 0;
    m_nEnd = nRead > 0 ? static_cast<std::size_t>(nRead) : 0;
    if (nRead > 0)
      continue;
    // EAGAIN only means that nothing is queued yet.
    if (nRead < 0 && errno != EAGAIN && errno != EINTR)
      return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // left was rounded down, so 1.9 ms became 1; the extra one keeps poll() from waking before the
    // deadline.
    pollfd pfd{m_hNotify, POLLIN, 0};
    (void)::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
  }
}

void CFolderWatch::Forget() {
  m_nAt = m_nEnd = 0;
  m_buffer.resize(kBufferBytes);
  while (::read(m_hNotify, m_buffer.data(), m_buffer.size()) > 0) {
  }
}
