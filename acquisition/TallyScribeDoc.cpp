/*
 * Runs acquisition on one worker thread and passes it settings through a state block both sides
 * share. The owning thread copies settings in under one mutex, then starts a thread or raises a
 * flag for the one already running. A second mutex and a condition variable carry the worker's
 * state: starting blocks until the worker has left its start phase, and stopping waits a bounded
 * time before letting the thread go. Closing saves first, then stops the worker, reports the
 * counts and disconnects the listener.
 */
#include "acquisition/TallyScribeDoc.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "acquisition/CWorkerRun.h"

namespace {

constexpr auto kStopBound = std::chrono::milliseconds(1000);

}  // namespace

TallyScribeDoc::TallyScribeDoc(CDocSettingsSource& app, CDocListener& listener,
                               std::shared_ptr<CSerialPortOpener> pOpener,
                               std::shared_ptr<CFileSystem> pFileSystem,
                               std::shared_ptr<const CClock> pClock)
    : m_app(app),
      m_pShared(std::make_shared<CWorkerShared>(listener, std::move(pOpener),
                                                std::move(pFileSystem), std::move(pClock))) {}

// Covers a document destroyed without OnCloseDocument, since destroying a std::thread that is
// still joinable terminates the program. After a close, StopWorker returns at once.
TallyScribeDoc::~TallyScribeDoc() {
  StopWorker();
  m_pShared->Disconnect();
}

bool TallyScribeDoc::OnNewDocument() {
  CWorkerSettings settings;
  if (!m_app.GetPort(settings.strPort))
    return false;
  if (!m_app.GetFolder(settings.strFolder))
    return false;
  int nCompatOldVer = 0;  // the settings' flag, as the INI file holds it
  if (!m_app.GetCompatOldVer(nCompatOldVer))
    return false;
  settings.bCompatOldVer = nCompatOldVer != 0;
  (void)m_app.GetSealKeyFolder(settings.strSealKeyFolder);
  // Checked before the shared settings are touched, so a refused call leaves a running worker's
  // settings as they were.
  if (settings.strFolder.empty())
    return false;

  {
    std::lock_guard lock(m_pShared->mxSettings);
    m_pShared->settings = std::move(settings);
  }
  m_strPathName.clear();
  if (HasWorker()) {
    // A running worker takes the settings up at its next pass; never a second worker.
    m_pShared->bReconfigure.store(1, std::memory_order_release);
    return true;
  }
  StartWorker();
  return true;
}

// Unlike OnNewDocument, this goes on when a getter fails, lets an empty folder through and does
// not start a worker.
void TallyScribeDoc::ApplySettings() {
  CWorkerSettings settings;
  (void)m_app.GetPort(settings.strPort);
  (void)m_app.GetFolder(settings.strFolder);
  int nCompatOldVer = 0;
  (void)m_app.GetCompatOldVer(nCompatOldVer);
  settings.bCompatOldVer = nCompatOldVer != 0;
  (void)m_app.GetSealKeyFolder(settings.strSealKeyFolder);
  {
    std::lock_guard lock(m_pShared->mxSettings);
    m_pShared->settings = std::move(settings);
  }
  // Raised only after the new settings are in place, so a worker that sees the flag finds them.
  m_pShared->bReconfigure.store(1, std::memory_order_release);
}

void TallyScribeDoc::OnCloseDocument() {
  // The listener is only ever changed on this thread, so it can be read here without the lock.
  if (!m_app.Save() && m_pShared->pListener != nullptr)
    m_pShared->pListener->OnSaveFailed();
  // Asked before StopWorker, which leaves m_thread not joinable whether it joins or detaches. A
  // second close therefore reports no second stop.
  const bool bHadWorker = m_thread.joinable();
  StopWorker();
  if (bHadWorker) {
    CAcquisitionStatus status;
    status.eKind = CAcquisitionStatus::EKind::kStopped;
    status.nStored = m_pShared->nStored.load();
    status.nNotStored = m_pShared->nNotStored.load();
    status.nPortLosses = m_pShared->nPortLosses.load();
    status.nSyncFailed = m_pShared->nSyncFailed.load();
    m_pShared->Report(status);
  }
  m_pShared->Disconnect();
}

bool TallyScribeDoc::GetRecentLines(unsigned n, std::vector<std::string>& out,
                                    unsigned& total) const {
  return m_pShared->recent.Get(n, out, total);
}

// A joinable thread is not enough: one that has ended stays joinable until it is joined, so the
// state decides.
bool TallyScribeDoc::HasWorker() const {
  if (!m_thread.joinable())
    return false;
  std::lock_guard lock(m_pShared->mxState);
  return m_pShared->eState == CWorkerShared::EState::kRunning;
}

void TallyScribeDoc::SetPathName(std::string_view strPath) {
  m_strPathName = strPath;
}

const std::string& TallyScribeDoc::GetPathName() const {
  return m_strPathName;
}

void TallyScribeDoc::StartWorker() {
  if (m_thread.joinable())
    m_thread.join();  // a worker whose start failed has ended
  CWorkerShared& shared = *m_pShared;
  {
    std::lock_guard lock(shared.mxState);
    // Set before the thread exists: set later, it could overwrite the worker's own state and leave
    // the wait below blocked.
    shared.eState = CWorkerShared::EState::kStarting;
  }
  try {
    m_thread = std::thread(&TallyScribeDoc::WorkerThreadProc, m_pShared);
  } catch (const std::system_error& error) {
    // No thread (out of threads or memory): the document stays open without acquisition.
    {
      std::lock_guard lock(shared.mxState);
      shared.eState = CWorkerShared::EState::kIdle;
    }
    CAcquisitionStatus status;
    status.eKind = CAcquisitionStatus::EKind::kStartFailed;
    status.strWhy = std::string("cannot start the worker thread: ") + error.what();
    shared.Report(status);
    return;
  }
  std::unique_lock lock(shared.mxState);
  shared.cvState.wait(lock,
                      [&shared] { return shared.eState != CWorkerShared::EState::kStarting; });
  if (shared.eState == CWorkerShared::EState::kEnded) {
    lock.unlock();
    m_thread.join();
  }
}

void TallyScribeDoc::StopWorker() {
  if (!m_thread.joinable())
    return;
  CWorkerShared& shared = *m_pShared;
  {
    std::lock_guard lock(shared.mxWake);
    // Set under mxWake, so a worker that tests bStop under that mutex before sleeping cannot miss
    // the notify.
    shared.bStop.store(1);
  }
  shared.cvWake.notify_all();
  std::unique_lock lock(shared.mxState);
  const bool bEnded = shared.cvState.wait_for(
      lock, kStopBound, [&shared] { return shared.eState == CWorkerShared::EState::kEnded; });
  lock.unlock();
  if (bEnded) {
    m_thread.join();
  } else {
    // Stuck in a system call: nothing is killed, least of all while it holds the store's lock.
    // It keeps the shared state alive and ends on its own.
    m_thread.detach();
  }
}

void TallyScribeDoc::WorkerThreadProc(std::shared_ptr<CWorkerShared> pShared) {
  CWorkerRun::Run(*pShared);
  {
    std::lock_guard lock(pShared->mxState);
    // Both StartWorker and StopWorker wait for this state. Run has returned by now, so the join
    // that follows is short.
    pShared->eState = CWorkerShared::EState::kEnded;
  }
  pShared->cvState.notify_all();
}
