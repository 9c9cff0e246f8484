#include "acquisition/TallyScribeDoc.h"

#include <chrono>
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
  CShared(CDocListener& listener, CSerialPortOpener& opener, CFileSystem& fileSystem,
          const CClock& clock)
      : pListener(&listener), opener(opener), store(fileSystem, clock) {}

  // The listener goes away with the close: a worker left behind must not reach it after that.
  void Notify(std::string_view strLine) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr) pListener->OnLineStored(strLine);
  }
  void Report(const CAcquisitionStatus& status) {
    std::lock_guard lock(mxListener);
    if (pListener != nullptr) pListener->OnAcquisitionStatus(status);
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
  CSerialPortOpener& opener;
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

  // The start hand-over and the end of the thread.
  enum class EState { kIdle, kStarting, kRunning, kEnded };
  std::mutex mxState;
  std::condition_variable cvState;
  EState eState = EState::kIdle;
};

TallyScribeDoc::TallyScribeDoc(CDocSettingsSource& app, CDocListener& listener,
                               CSerialPortOpener& opener, CFileSystem& fileSystem,
                               const CClock& clock)
    : m_app(app), m_pShared(std::make_shared<CShared>(listener, opener, fileSystem, clock)) {}

TallyScribeDoc::~TallyScribeDoc() {
  StopWorker();
  std::lock_guard lock(m_pShared->mxListener);
  m_pShared->pListener = nullptr;
}

bool TallyScribeDoc::OnNewDocument() {
  CWorkerSettings settings;
  if (!m_app.GetPort(settings.strPort)) return false;
  if (!m_app.GetFolder(settings.strFolder)) return false;
  if (!m_app.GetCompatOldVer(settings.bCompatOldVer)) return false;
  if (settings.strFolder.empty()) return false;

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
  if (!m_app.Save() && m_pShared->pListener != nullptr) m_pShared->pListener->OnSaveFailed();
  const bool bHadWorker = m_thread.joinable();
  StopWorker();
  if (bHadWorker) {
    CAcquisitionStatus status;
    status.eKind = CAcquisitionStatus::EKind::kStopped;
    m_pShared->Report(status);
  }
  std::lock_guard lock(m_pShared->mxListener);
  m_pShared->pListener = nullptr;
}

bool TallyScribeDoc::GetRecentLines(unsigned n, std::vector<std::string>& out,
                                    unsigned& total) const {
  return m_pShared->store.GetRecentLines(n, out, total);
}

bool TallyScribeDoc::HasWorker() const {
  if (!m_thread.joinable()) return false;
  std::lock_guard lock(m_pShared->mxState);
  return m_pShared->eState == CShared::EState::kRunning;
}

void TallyScribeDoc::SetPathName(std::string_view strPath) { m_strPathName = strPath; }

const std::string& TallyScribeDoc::GetPathName() const { return m_strPathName; }

void TallyScribeDoc::StartWorker() {
  if (m_thread.joinable()) m_thread.join();  // a worker whose start failed has ended
  CShared& shared = *m_pShared;
  {
    std::lock_guard lock(shared.mxState);
    shared.eState = CShared::EState::kStarting;
  }
  m_thread = std::thread(&TallyScribeDoc::WorkerThreadProc, m_pShared);
  std::unique_lock lock(shared.mxState);
  shared.cvState.wait(lock, [&shared] { return shared.eState != CShared::EState::kStarting; });
  if (shared.eState == CShared::EState::kEnded) {
    lock.unlock();
    m_thread.join();
  }
}

void TallyScribeDoc::StopWorker() {
  if (!m_thread.joinable()) return;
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
  (void)WorkerMain(*pShared);
  {
    std::lock_guard lock(pShared->mxState);
    pShared->eState = CShared::EState::kEnded;
  }
  pShared->cvState.notify_all();
}

int TallyScribeDoc::WorkerMain(CShared& shared) {
  using EKind = CAcquisitionStatus::EKind;
  CWorkerSettings settings = shared.TakeSettings();
  std::unique_ptr<CSerialDevice> pPort;
  std::string strWhy;
  if (!settings.strPort.empty()) pPort = OpenSerialPort(shared.opener, settings.strPort, strWhy);

  if (!shared.store.SetFolder(settings.strFolder)) {
    CAcquisitionStatus status;
    status.eKind = EKind::kStartFailed;
    status.strFolder = settings.strFolder;
    status.strWhy = "the output folder is too long: " + settings.strFolder;
    shared.Report(status);
    return -1;
  }
  (void)shared.store.SetCompatOldVer(settings.bCompatOldVer);
  (void)shared.store.OpenToday();  // a failure is retried by every stored frame
  shared.store.CloseFile();

  {
    CAcquisitionStatus status;
    status.eKind = EKind::kStarted;
    status.strPort = settings.strPort;
    status.strFolder = settings.strFolder;
    status.bPortOpen = pPort != nullptr;
    status.strWhy = strWhy;
    shared.Report(status);
  }
  {
    std::lock_guard lock(shared.mxState);
    shared.eState = CShared::EState::kRunning;
  }
  shared.cvState.notify_all();

  // A port that vanished is reopened by name at the following passes; a port that could not be
  // opened by a reconfiguration waits for the next one.
  bool bPortLost = false;
  const auto onFrame = [&shared](const SerialFrame& frame) {
    std::string strLine;
    if (shared.store.AppendFrame(frame, &strLine)) shared.Notify(strLine);
  };

  for (;;) {
    if (shared.bReconfigure.exchange(0, std::memory_order_acq_rel) != 0) {
      settings = shared.TakeSettings();
      pPort.reset();
      strWhy.clear();
      pPort = OpenSerialPort(shared.opener, settings.strPort, strWhy);
      (void)shared.store.SetFolder(settings.strFolder);  // a refused folder keeps the old one
      (void)shared.store.SetCompatOldVer(settings.bCompatOldVer);
      bPortLost = false;
      CAcquisitionStatus status;
      status.eKind = pPort ? EKind::kPortOpened : EKind::kNoPort;
      status.strPort = settings.strPort;
      status.strFolder = settings.strFolder;
      status.bPortOpen = pPort != nullptr;
      status.strWhy = strWhy;
      shared.Report(status);
    } else if (bPortLost) {
      pPort = OpenSerialPort(shared.opener, settings.strPort, strWhy);
      if (pPort) {
        bPortLost = false;
        CAcquisitionStatus status;
        status.eKind = EKind::kPortOpened;
        status.strPort = settings.strPort;
        status.strFolder = settings.strFolder;
        status.bPortOpen = true;
        shared.Report(status);
      }
    }

    if (pPort) {
      if (shared.SleepUnlessStopped(kPollInterval)) return 0;
      if (PollPort(*pPort, onFrame) == EPollResult::kGone) {
        pPort.reset();
        bPortLost = true;
        CAcquisitionStatus status;
        status.eKind = EKind::kPortLost;
        status.strPort = settings.strPort;
        status.strFolder = settings.strFolder;
        shared.Report(status);
      }
    }
    if (shared.bStop.load() != 0) return 0;
    if (!pPort && shared.SleepUnlessStopped(kIdleInterval)) return 0;
  }
}
