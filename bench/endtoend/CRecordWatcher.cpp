/*
 * Records when each record reached the day files of a folder, by dividing their total size by the
 * record length. Start() sets the inotify watch, collects the files already there and scans once;
 * a thread then rescans after each batch of events. That thread alone adds names from then on,
 * while the arrival times are shared under a mutex.
 */
#include "bench/endtoend/CRecordWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

constexpr std::uint64_t kRecordBytes = 34;

bool IsDayFile(const std::string& strName) {
  return strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".CSV") == 0;
}

}  // namespace

CRecordWatcher::CRecordWatcher(std::string strFolder) : m_strFolder(std::move(strFolder)) {}

CRecordWatcher::~CRecordWatcher() {
  Stop();
}

bool CRecordWatcher::Start() {
  m_hInotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (m_hInotify < 0)
    return false;
  // The watch comes before the listing, so a file created between the two steps is not missed.
  if (::inotify_add_watch(m_hInotify, m_strFolder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0)
    return false;
  // Files made before the watch began.
  for (const auto& entry : std::filesystem::directory_iterator(m_strFolder)) {
    if (IsDayFile(entry.path().filename().string()))
      m_names.insert(entry.path().filename().string());
  }
  Scan();
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CRecordWatcher::Stop() {
  m_bStop.store(true);
  if (m_thread.joinable())
    m_thread.join();
  // Closed only after the join, because the thread polls this descriptor until it ends.
  if (m_hInotify >= 0)
    ::close(m_hInotify);
  m_hInotify = -1;
}

std::vector<CRecordWatcher::TimePoint> CRecordWatcher::Arrivals() const {
  std::lock_guard lock(m_mxArrivals);
  return m_arrivals;
}

void CRecordWatcher::Run() {
  alignas(inotify_event) char acEvents[16384];
  while (!m_bStop.load()) {
    pollfd pfd{m_hInotify, POLLIN, 0};
    // The 20 ms timeout bounds how long Stop() waits for a quiet folder.
    if (::poll(&pfd, 1, 20) <= 0)
      continue;
    const ssize_t nGot = ::read(m_hInotify, acEvents, sizeof acEvents);
    for (ssize_t nAt = 0; nAt < nGot;) {
      const auto* pEvent = reinterpret_cast<const inotify_event*>(acEvents + nAt);
      if (pEvent->len > 0 && (pEvent->mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
          IsDayFile(pEvent->name))
        m_names.insert(pEvent->name);
      // Events vary in length: the next one starts after the header and the len bytes of the name.
      nAt += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
    }
    Scan();
  }
}

void CRecordWatcher::Scan() {
  std::uint64_t nBytes = 0;
  for (const std::string& strName : m_names) {
    struct stat info {};
    if (::stat((m_strFolder + "/" + strName).c_str(), &info) == 0)
      nBytes += static_cast<std::uint64_t>(info.st_size);
  }
  const auto now = std::chrono::steady_clock::now();
  // A partly written record does not count: 100 bytes make 2 records, and the third arrives at
  // 102.
  const std::uint64_t nRecords = nBytes / kRecordBytes;
  std::lock_guard lock(m_mxArrivals);
  // Records first seen in the same scan share one time; a shrinking total removes no arrivals.
  while (m_arrivals.size() < nRecords)
    m_arrivals.push_back(now);
  m_nRecords.store(nRecords, std::memory_order_release);
}
