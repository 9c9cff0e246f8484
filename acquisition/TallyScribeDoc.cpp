#include "acquisition/TallyScribeDoc.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "acquisition/SerialLink.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kIdleInterval = std::chrono::milliseconds(500);
constexpr auto kStopBound = std::chrono::milliseconds(1000);

// One complete set of the values the worker runs with.
struct CWorkerSettings {
  std::string strPort;
  std::string strFolder;
  int bCompatOldVer = 0;
};

}  // namespace

struct TallyScribeDoc::CShared {
  CShared(CDocListener& listener, std::shared_ptr<CSerialPortOpener> pOpener,
          std::shared_ptr<CFileSystem> pFileSystem, std::shared_ptr<const CClock> pClock)
      : pListener(&listener),
        pOpener(std::move(pOpener)),
        pFileSystem(std::move(pFileSystem)),
        pClock(std::move(pClock)),
        store(*this->pFileSystem, *this->pClock) {}

  // The listener goes away with the close: a worker left behind must not reach it after that.
  void Notify(std::string_view strLine) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnLineStored(strLine);
  }
  void Report(const CAcquisitionStatus& status) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnAcquisitionStatus(status);
  }
  void TellAlive() {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr)
      pListener->OnWorkerAlive();
  }
  void Disconnect() {
    std::lock_guard lock(mxListener);
    pListener = nullptr;
  }

  // Sleeps unless a stop request comes first; true when the worker must stop.
  bool SleepUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mxWake);
    return cvWake.wait_for(lock, duration, [this] { return bStop.load() != 0; });
  }

  CWorkerSettings TakeSettings() {
    std::lock_guard lock(mxSettings);
    return settings;
  }

  std::mutex mxListener;
  CDocListener* pListener;
  // Owned together with the worker: declared before the store, which uses them.
  std::shared_ptr<CSerialPortOpener> pOpener;
  std::shared_ptr<CFileSystem> pFileSystem;
  std::shared_ptr<const CClock> pClock;
  CDailyLogStore store;

  // The settings hand-over: written whole under the lock before bReconfigure is raised, so the
  // worker always takes up one complete set; a change made while it applies the previous one
  // raises the flag again and is taken up at the next pass.
  std::mutex mxSettings;
  CWorkerSettings settings;
  std::atomic<int> bReconfigure{0};

  std::atomic<int> bStop{0};  // once set, never cleared
  std::mutex mxWake;
  std::condition_variable cvWake;

  // Counted by the worker, read by the closing thread for its last report.
  std::atomic<std::uint64_t> nStored{0};
  std::atomic<std::uint64_t> nNotStored{0};
  std::atomic<std::uint64_t> nPortLosses{0};
  std::atomic<std::uint64_t> nSyncFailed{0};

  // The start hand-over and the end of the thread.
  enum class EState { kIdle, kStarting, kRunning, kEnded };
  std::mutex mxState;
  std::condition_variable cvState;
  EState eState = EState::kIdle;
};

// The worker's own picture of the port and the store, and the one place that turns a change
// of it into a status event. A repeated failure is told once, not at every pass.
class TallyScribeDoc::CWorkerRun {
 public:
  using EKind = CAcquisitionStatus::EKind;
  using EPortState = CAcquisitionStatus::EPortState;

  explicit CWorkerRun(CShared& shared) : m_shared(shared), m_settings(shared.TakeSettings()) {}

  const CWorkerSettings& Settings() const { return m_settings; }
  bool HasPort() const { return m_pPort != nullptr; }

  // Start-up: the port (if one is named) and the store. false when the store refuses the
  // folder; that is reported.
  bool Start() {
    if (!m_settings.strPort.empty())
      (void)OpenPort();
    else
      m_ePort = EPortState::kNone;
    std::string strRefusedWhy;
    if (!CDailyLogStore::CheckFolder(m_settings.strFolder, strRefusedWhy) ||
        !m_shared.store.SetFolder(m_settings.strFolder)) {
      CAcquisitionStatus status = MakeStatus(EKind::kStartFailed);
      status.strWhy =
          "cannot log to the output folder \"" + m_settings.strFolder + "\": " + strRefusedWhy;
      m_shared.Report(status);
      return false;
    }
    (void)m_shared.store.SetCompatOldVer(m_settings.bCompatOldVer);
    LoadStore();
    m_shared.Report(MakeStatus(EKind::kStarted));
    TellNotice();  // after the first line, which a service manager waits for
    return true;
  }

  // A new set of settings: the port is opened again and the store reloaded from the file the
  // new folder and naming give, so that what is shown is that file's end.
  void Reconfigure() {
    const std::string strFolderInForce = m_settings.strFolder;
    m_settings = m_shared.TakeSettings();
    m_pPort.reset();
    const bool bOpened = OpenPort();
    // A refused folder keeps the one in force, and what is told says so.
    std::string strRefusedWhy;
    if (!CDailyLogStore::CheckFolder(m_settings.strFolder, strRefusedWhy)) {
      CAcquisitionStatus status = MakeStatus(EKind::kStoreNotice);
      status.strWhy = "cannot log to the output folder \"" + m_settings.strFolder +
                      "\": " + strRefusedWhy + "; the folder " + strFolderInForce +
                      " stays in force";
      m_settings.strFolder = strFolderInForce;
      m_shared.Report(status);
    }
    (void)m_shared.store.SetFolder(m_settings.strFolder);
    (void)m_shared.store.SetCompatOldVer(m_settings.bCompatOldVer);
    const bool bWasStoring = m_bStoring;
    m_bWriteFailed = false;  // new settings: a file that opens is worth a try again
    const bool bNewFile = LoadStore();
    m_shared.Report(MakeStatus(bOpened ? EKind::kPortOpened : EKind::kNoPort));
    TellNotice();
    TellStoreChange(bWasStoring, bNewFile);
  }

  // Without an open port: a port that vanished or could not be opened is tried again by name.
  void RetryPort() {
    if (m_pPort || m_settings.strPort.empty())
      return;
    const EPortState eWas = m_ePort;
    const std::string strWasWhy = m_strPortWhy;
    if (OpenPort()) {
      m_shared.Report(MakeStatus(EKind::kPortOpened));
      return;
    }
    if (eWas == EPortState::kLost && m_eLastOpenError == EPortError::kNotFound) {
      m_ePort = EPortState::kLost;  // still unplugged: the loss was told
      m_strPortWhy = strWasWhy;
    } else if (m_ePort != eWas || m_strPortWhy != strWasWhy) {
      // Back under its name but not to be had (another program took it, say): told once.
      m_shared.Report(MakeStatus(EKind::kNoPort));
    }
  }

  // Between frames: a store that fails is tried again, and a new day starts its file, so
  // the picture is right even when no frame comes.
  void CheckStore() {
    if (m_bStoring && m_shared.store.IsTodayFile())
      return;
    const bool bWasStoring = m_bStoring;
    const bool bNewFile = LoadStore();
    TellNotice();
    TellStoreChange(bWasStoring, bNewFile);
  }

  // One poll of the open port; each whole frame is stored, and the pass's lines are announced
  // in order once they are on the disk.
  void Poll() {
    const auto onFrame = [this](const SerialFrame& frame) { StoreFrame(frame); };
    const EPollResult eResult = PollPort(*m_pPort, onFrame);
    CommitPass();
    if (eResult == EPollResult::kGone) {
      m_pPort.reset();
      m_ePort = EPortState::kLost;
      m_strPortWhy.clear();
      m_shared.nPortLosses.fetch_add(1);
      m_shared.Report(MakeStatus(EKind::kPortLost));
    }
  }

 private:
  bool OpenPort() {
    EPortError eError = EPortError::kNone;
    m_pPort = OpenSerialPort(*m_shared.pOpener, m_settings.strPort, m_strPortWhy, eError);
    m_eLastOpenError = eError;
    if (m_pPort)
      m_ePort = EPortState::kOpen;
    else if (m_settings.strPort.empty())
      m_ePort = EPortState::kNone;
    else
      m_ePort = eError == EPortError::kInUse ? EPortState::kInUse : EPortState::kCannotOpen;
    return m_pPort != nullptr;
  }

  // Opens today's file and reloads the recent lines from it, as at start-up; the file is
  // closed again at once. true when the file is another one than before.
  bool LoadStore() {
    const bool bOpened = m_shared.store.OpenToday();
    m_shared.store.CloseFile();
    // After a failed write or sync (a full disk, say) a file that opens proves nothing: only
    // a line on the disk tells that storing works again.
    if (!(bOpened && m_bWriteFailed)) {
      m_bStoring = bOpened;
      m_bWriteFailed = false;
      m_strStoreWhy = m_shared.store.GetLastFailure();
    }
    return TakeFilePath();
  }

  void TellNotice() {
    std::string strNotice = m_shared.store.TakeNotice();
    if (strNotice.empty())
      return;
    CAcquisitionStatus status = MakeStatus(EKind::kStoreNotice);
    status.strWhy = std::move(strNotice);
    m_shared.Report(status);
  }

  // The end of a pass: its lines are synced, then announced; a failed sync is told instead,
  // and its lines are never announced, however a later sync goes.
  void CommitPass() {
    if (!m_shared.store.HasUnsynced())
      return;
    const std::vector<std::string> lines = std::exchange(m_passLines, {});
    const bool bWasStoring = m_bStoring;
    if (!m_shared.store.SyncStored()) {
      m_shared.nSyncFailed.fetch_add(lines.size());
      m_bStoring = false;
      m_bWriteFailed = true;
      m_strStoreWhy = m_shared.store.GetLastFailure();
      CAcquisitionStatus status = MakeStatus(EKind::kStoreFailed);
      status.nUnsyncedLines = lines.size();
      m_shared.Report(status);
      return;
    }
    m_bStoring = true;
    m_bWriteFailed = false;
    m_strStoreWhy.clear();
    TellStoreChange(bWasStoring, TakeFilePath());
    // Counted as told, so that every event's count is the lines announced before it.
    for (const std::string& strLine : lines) {
      m_shared.nStored.fetch_add(1);
      m_shared.Notify(strLine);
    }
  }

  // Takes up the file the store made last; true when it is another one than before.
  bool TakeFilePath() {
    const std::string& strPath = m_shared.store.GetFilePath();
    if (strPath == m_strFile)
      return false;
    m_strFile = strPath;
    return true;
  }

  // A stored line waits for the pass's sync; a frame that cannot be stored is told at once.
  void StoreFrame(const SerialFrame& frame) {
    std::string strLine;
    const bool bStored = m_shared.store.AppendFrame(frame, &strLine);
    TellNotice();
    if (bStored) {
      m_passLines.push_back(std::move(strLine));
      return;
    }
    m_shared.nNotStored.fetch_add(1);
    const bool bWasStoring = m_bStoring;
    const bool bWasWriteFailed = m_bWriteFailed;
    const std::string strWasWhy = m_strStoreWhy;
    m_bStoring = false;
    m_bWriteFailed = m_shared.store.IsWriteFailure();
    m_strStoreWhy = m_shared.store.GetLastFailure();
    // On a full disk a write fails whole or in part, in turn: that is no news to tell.
    const bool bNewReason = m_strStoreWhy != strWasWhy && !(bWasWriteFailed && m_bWriteFailed);
    if (bWasStoring || bNewReason)
      m_shared.Report(MakeStatus(EKind::kStoreFailed));
  }

  void TellStoreChange(bool bWasStoring, bool bNewFile) {
    if (!m_bStoring) {
      if (bWasStoring)
        m_shared.Report(MakeStatus(EKind::kStoreFailed));
    } else if (!bWasStoring) {
      m_shared.Report(MakeStatus(EKind::kStoreResumed));
    } else if (bNewFile) {
      m_shared.Report(MakeStatus(EKind::kDayFile));
    }
  }

  CAcquisitionStatus MakeStatus(EKind eKind) const {
    CAcquisitionStatus status;
    status.eKind = eKind;
    status.ePort = m_ePort;
    status.strPort = m_settings.strPort;
    status.strFolder = m_settings.strFolder;
    status.strFile = m_strFile;
    const bool bStoreEvent = eKind == EKind::kStoreFailed || eKind == EKind::kStoreResumed;
    status.strWhy = bStoreEvent ? m_strStoreWhy : m_strPortWhy;
    status.strStoreWhy = m_strStoreWhy;
    status.bPortOpen = m_ePort == EPortState::kOpen;
    status.bStoring = m_bStoring;
    status.nStored = m_shared.nStored.load();
    status.nNotStored = m_shared.nNotStored.load();
    status.nPortLosses = m_shared.nPortLosses.load();
    status.nSyncFailed = m_shared.nSyncFailed.load();
    return status;
  }

  CShared& m_shared;
  CWorkerSettings m_settings;
  std::unique_ptr<CSerialDevice> m_pPort;
  EPortState m_ePort = EPortState::kNone;
  EPortError m_eLastOpenError = EPortError::kNone;
  std::string m_strPortWhy;
  bool m_bStoring = true;
  bool m_bWriteFailed = false;  // storing stopped at a write or a sync, not at the open
  std::string m_strStoreWhy;
  std::string m_strFile;
  std::vector<std::string> m_passLines;  // stored in this pass, not yet on the disk
};

TallyScribeDoc::TallyScribeDoc(CDocSettingsSource& app, CDocListener& listener,
                               std::shared_ptr<CSerialPortOpener> pOpener,
                               std::shared_ptr<CFileSystem> pFileSystem,
                               std::shared_ptr<const CClock> pClock)
    : m_app(app),
      m_pShared(std::make_shared<CShared>(listener, std::move(pOpener), std::move(pFileSystem),
                                          std::move(pClock))) {}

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
  if (!m_app.GetCompatOldVer(settings.bCompatOldVer))
    return false;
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

void TallyScribeDoc::ApplySettings() {
  CWorkerSettings settings;
  (void)m_app.GetPort(settings.strPort);
  (void)m_app.GetFolder(settings.strFolder);
  (void)m_app.GetCompatOldVer(settings.bCompatOldVer);
  {
    std::lock_guard lock(m_pShared->mxSettings);
    m_pShared->settings = std::move(settings);
  }
  m_pShared->bReconfigure.store(1, std::memory_order_release);
}

void TallyScribeDoc::OnCloseDocument() {
  // The listener is only ever changed on this thread, so it can be read here without the lock.
  if (!m_app.Save() && m_pShared->pListener != nullptr)
    m_pShared->pListener->OnSaveFailed();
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
  return m_pShared->store.GetRecentLines(n, out, total);
}

bool TallyScribeDoc::HasWorker() const {
  if (!m_thread.joinable())
    return false;
  std::lock_guard lock(m_pShared->mxState);
  return m_pShared->eState == CShared::EState::kRunning;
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
  CShared& shared = *m_pShared;
  {
    std::lock_guard lock(shared.mxState);
    shared.eState = CShared::EState::kStarting;
  }
  try {
    m_thread = std::thread(&TallyScribeDoc::WorkerThreadProc, m_pShared);
  } catch (const std::system_error& error) {
    // No thread (out of threads or memory): the document stays open without acquisition.
    {
      std::lock_guard lock(shared.mxState);
      shared.eState = CShared::EState::kIdle;
    }
    CAcquisitionStatus status;
    status.eKind = CAcquisitionStatus::EKind::kStartFailed;
    status.strWhy = std::string("cannot start the worker thread: ") + error.what();
    shared.Report(status);
    return;
  }
  std::unique_lock lock(shared.mxState);
  shared.cvState.wait(lock, [&shared] { return shared.eState != CShared::EState::kStarting; });
  if (shared.eState == CShared::EState::kEnded) {
    lock.unlock();
    m_thread.join();
  }
}

void TallyScribeDoc::StopWorker() {
  if (!m_thread.joinable())
    return;
  CShared& shared = *m_pShared;
  {
    std::lock_guard lock(shared.mxWake);
    shared.bStop.store(1);
  }
  shared.cvWake.notify_all();
  std::unique_lock lock(shared.mxState);
  const bool bEnded = shared.cvState.wait_for(
      lock, kStopBound, [&shared] { return shared.eState == CShared::EState::kEnded; });
  lock.unlock();
  if (bEnded) {
    m_thread.join();
  } else {
    // Stuck in a system call: nothing is killed, least of all while it holds the store's lock.
    // It keeps the shared state alive and ends on its own.
    m_thread.detach();
  }
}

void TallyScribeDoc::WorkerThreadProc(std::shared_ptr<CShared> pShared) {
  WorkerMain(*pShared);
  {
    std::lock_guard lock(pShared->mxState);
    pShared->eState = CShared::EState::kEnded;
  }
  pShared->cvState.notify_all();
}

void TallyScribeDoc::WorkerMain(CShared& shared) {
  CWorkerRun run(shared);
  if (!run.Start())
    return;
  {
    std::lock_guard lock(shared.mxState);
    shared.eState = CShared::EState::kRunning;
  }
  shared.cvState.notify_all();

  for (;;) {
    shared.TellAlive();
    if (shared.bReconfigure.exchange(0, std::memory_order_acq_rel) != 0)
      run.Reconfigure();
    else
      run.RetryPort();
    run.CheckStore();

    if (run.HasPort()) {
      if (shared.SleepUnlessStopped(kPollInterval))
        return;
      run.Poll();
    }
    if (shared.bStop.load() != 0)
      return;
    if (!run.HasPort() && shared.SleepUnlessStopped(kIdleInterval))
      return;
  }
}
