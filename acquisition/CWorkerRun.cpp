#include "acquisition/CWorkerRun.h"

#include <chrono>
#include <utility>

#include "seal/CSealKey.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kIdleInterval = std::chrono::milliseconds(500);

}  // namespace

CWorkerRun::CWorkerRun(CWorkerShared& shared)
    : m_shared(shared), m_settings(shared.TakeSettings()) {}

bool CWorkerRun::Start() {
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
  TakeUpSealKey();
  LoadStore();
  m_shared.Report(MakeStatus(EKind::kStarted));
  TellNotice();  // after the first line, which a service manager waits for
  return true;
}

void CWorkerRun::Reconfigure() {
  const std::string strFolderInForce = m_settings.strFolder;
  const std::string strPortInForce = m_settings.strPort;
  m_settings = m_shared.TakeSettings();
  // An open port that stays the same is kept with the bytes it holds: a close and an open
  // drop the driver's queue, which cuts the frame in flight and shifts every later one.
  // It is set up again all the same, in case another program changed its line settings; a port
  // that refuses them is gone, which the next poll tells.
  const bool bKeepPort = m_pPort != nullptr && m_settings.strPort == strPortInForce;
  if (bKeepPort)
    (void)m_pPort->ApplyLineSettings();
  else
    m_pPort.reset();
  const bool bOpened = bKeepPort || OpenPort();
  // A refused folder keeps the one in force, and what is told says so.
  std::string strRefusedWhy;
  if (!CDailyLogStore::CheckFolder(m_settings.strFolder, strRefusedWhy)) {
    CAcquisitionStatus status = MakeStatus(EKind::kStoreNotice);
    status.strWhy = "cannot log to the output folder \"" + m_settings.strFolder +
                    "\": " + strRefusedWhy + "; the folder " + strFolderInForce + " stays in force";
    m_settings.strFolder = strFolderInForce;
    m_shared.Report(status);
  }
  (void)m_shared.store.SetFolder(m_settings.strFolder);
  (void)m_shared.store.SetCompatOldVer(m_settings.bCompatOldVer);
  TakeUpSealKey();
  const bool bWasStoring = m_bStoring;
  m_bWriteFailed = false;  // new settings: a file that opens is worth a try again
  const bool bNewFile = LoadStore();
  m_shared.Report(MakeStatus(bOpened ? EKind::kPortOpened : EKind::kNoPort));
  TellNotice();
  TellStoreChange(bWasStoring, bNewFile);
}

void CWorkerRun::TakeUpSealKey() {
  if (m_settings.strSealKeyFolder == m_strSealKeyFolder)
    return;
  m_strSealKeyFolder = m_settings.strSealKeyFolder;
  if (m_strSealKeyFolder.empty()) {
    m_shared.store.SetSealKey(nullptr);
    return;
  }
  std::string strWhy;
  std::string strNotice;
  std::shared_ptr<const CSealKey> pKey =
      CSealKey::LoadOrCreate(m_strSealKeyFolder, strWhy, &strNotice);
  m_shared.store.SetSealKey(pKey);
  if (!pKey || !strNotice.empty()) {
    CAcquisitionStatus status = MakeStatus(EKind::kStoreNotice);
    status.strWhy = pKey ? strNotice : "cannot seal the day files: " + strWhy;
    m_shared.Report(status);
  }
}

void CWorkerRun::RetryPort() {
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

void CWorkerRun::CheckStore() {
  if (m_bStoring && m_shared.store.IsTodayFile())
    return;
  const bool bWasStoring = m_bStoring;
  const bool bNewFile = LoadStore();
  TellNotice();
  TellStoreChange(bWasStoring, bNewFile);
}

void CWorkerRun::Poll() {
  const auto onFrame = [this](const SerialFrame& frame) { StoreFrame(frame); };
  std::size_t nDropped = 0;
  const EPollResult eResult = PollPort(*m_pPort, m_assembler, onFrame, nDropped);
  CommitPass();
  if (nDropped > 0)
    TellIncompleteFrame(nDropped);
  if (eResult == EPollResult::kGone) {
    m_pPort.reset();
    m_ePort = EPortState::kLost;
    m_strPortWhy.clear();
    m_shared.nPortLosses.fetch_add(1);
    m_shared.Report(MakeStatus(EKind::kPortLost));
  }
}

bool CWorkerRun::OpenPort() {
  EPortError eError = EPortError::kNone;
  m_pPort = OpenSerialPort(*m_shared.pOpener, m_settings.strPort, m_strPortWhy, eError);
  m_eLastOpenError = eError;
  m_assembler = {};  // a new open starts the grouping afresh
  if (m_pPort)
    m_ePort = EPortState::kOpen;
  else if (m_settings.strPort.empty())
    m_ePort = EPortState::kNone;
  else
    m_ePort = eError == EPortError::kInUse ? EPortState::kInUse : EPortState::kCannotOpen;
  return m_pPort != nullptr;
}

bool CWorkerRun::LoadStore() {
  const CStoreResult opened = m_shared.store.OpenToday();
  m_shared.store.CloseFile();
  // Between passes: what was read back is all on the disk.
  CDayTail tail;
  if (m_shared.store.TakeReload(tail))
    m_shared.recent.Reset(tail);
  // After a failed write or sync (a full disk, say) a file that opens proves nothing: only
  // a line on the disk tells that storing works again.
  if (!(opened && m_bWriteFailed)) {
    m_bStoring = opened.IsOk();
    m_bWriteFailed = false;
    m_strStoreWhy = opened.Why();
  }
  if (opened)
    TellStoredUpTo();
  return TakeFilePath();
}

void CWorkerRun::TellStoredUpTo() {
  m_shared.TellStoredUpTo(CStoredMark{m_shared.store.GetFilePath(), m_shared.store.GetLeftSize()});
}

void CWorkerRun::TakeReload() {
  CDayTail tail;
  if (!m_shared.store.TakeReload(tail))
    return;
  // The file's end as read back holds this pass's earlier lines of that file, or they went
  // to another file: only the lines after it are still to be listed.
  m_passReload = std::move(tail);
  m_passShown.clear();
}

void CWorkerRun::ListPass(bool bDurable) {
  // A file read back is listed whatever the pass's sync did: the lines the sync failed for
  // came after it.
  if (m_passReload)
    m_shared.recent.Reset(*m_passReload);
  if (bDurable)
    m_shared.recent.Add(m_passShown);
  m_passReload.reset();
  m_passShown.clear();
}

void CWorkerRun::TellNotice() {
  std::string strNotice = m_shared.store.TakeNotice();
  if (strNotice.empty())
    return;
  CAcquisitionStatus status = MakeStatus(EKind::kStoreNotice);
  status.strWhy = std::move(strNotice);
  m_shared.Report(status);
}

void CWorkerRun::CommitPass() {
  if (!m_shared.store.HasUnsynced()) {
    ListPass(true);  // a file read back, no line stored
    return;
  }
  const std::vector<std::string> lines = std::exchange(m_passLines, {});
  const bool bWasStoring = m_bStoring;
  const auto syncStart = std::chrono::steady_clock::now();
  const CStoreResult synced = m_shared.store.SyncStored();
  m_shared.syncs.Add(std::chrono::steady_clock::now() - syncStart);
  TellNotice();
  if (!synced) {
    // Lines that may be lost are neither listed nor counted nor announced.
    ListPass(false);
    m_shared.nSyncFailed.fetch_add(lines.size());
    m_bStoring = false;
    m_bWriteFailed = true;
    m_strStoreWhy = synced.Why();
    CAcquisitionStatus status = MakeStatus(EKind::kStoreFailed);
    status.nUnsyncedLines = lines.size();
    m_shared.Report(status);
    return;
  }
  ListPass(true);
  m_bStoring = true;
  m_bWriteFailed = false;
  m_strStoreWhy.clear();
  TellStoreChange(bWasStoring, TakeFilePath());
  if (!lines.empty()) {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    m_shared.nLastStoredMs.store(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
  }
  // Counted as told, so that every event's count is the lines announced before it.
  for (const std::string& strLine : lines) {
    m_shared.nStored.fetch_add(1);
    m_shared.Notify(strLine);
  }
  TellStoredUpTo();
}

bool CWorkerRun::TakeFilePath() {
  const std::string& strPath = m_shared.store.GetFilePath();
  if (strPath == m_strFile)
    return false;
  m_strFile = strPath;
  return true;
}

void CWorkerRun::TellIncompleteFrame(std::size_t nBytes) {
  m_shared.nIncompleteFrames.fetch_add(1);
  if (m_bIncompleteTold)
    return;
  m_bIncompleteTold = true;
  CAcquisitionStatus status = MakeStatus(EKind::kPortNotice);
  status.strWhy = "port " + m_settings.strPort + ": " + std::to_string(nBytes) +
                  (nBytes == 1 ? " byte" : " bytes") +
                  " of an incomplete frame dropped; the next byte begins a frame";
  m_shared.Report(status);
}

void CWorkerRun::StoreFrame(const SerialFrame& frame) {
  m_bIncompleteTold = false;
  std::string strLine;
  const CStoreResult stored = m_shared.store.AppendFrame(frame, &strLine);
  TakeReload();
  TellNotice();
  if (stored) {
    m_passShown.push_back(strLine);
    m_passLines.push_back(std::move(strLine));
    return;
  }
  m_shared.nNotStored.fetch_add(1);
  m_shared.nNotStoredBy[static_cast<std::size_t>(stored.Kind())].fetch_add(1);
  const bool bWasStoring = m_bStoring;
  const bool bWasWriteFailed = m_bWriteFailed;
  const std::string strWasWhy = m_strStoreWhy;
  m_bStoring = false;
  m_bWriteFailed = stored.IsWriteFailure();
  m_strStoreWhy = stored.Why();
  // On a full disk a write fails whole or in part, in turn: that is no news to tell.
  const bool bNewReason = m_strStoreWhy != strWasWhy && !(bWasWriteFailed && m_bWriteFailed);
  if (bWasStoring || bNewReason)
    m_shared.Report(MakeStatus(EKind::kStoreFailed));
}

void CWorkerRun::TellStoreChange(bool bWasStoring, bool bNewFile) {
  if (!m_bStoring) {
    if (bWasStoring)
      m_shared.Report(MakeStatus(EKind::kStoreFailed));
  } else if (!bWasStoring) {
    m_shared.Report(MakeStatus(EKind::kStoreResumed));
  } else if (bNewFile) {
    m_shared.Report(MakeStatus(EKind::kDayFile));
  }
}

CAcquisitionStatus CWorkerRun::MakeStatus(EKind eKind) const {
  CAcquisitionStatus status;
  status.eKind = eKind;
  status.ePort = m_ePort;
  status.strPort = m_settings.strPort;
  status.strFolder = m_settings.strFolder;
  status.strFile = m_strFile;
  const bool bStoreEvent = eKind == EKind::kStoreFailed || eKind == EKind::kStoreResumed;
  status.strWhy = bStoreEvent ? m_strStoreWhy : m_strPortWhy;
  status.strStoreWhy = m_strStoreWhy;
  status.bStoring = m_bStoring;
  status.nStored = m_shared.nStored.load();
  status.nNotStored = m_shared.nNotStored.load();
  status.nPortLosses = m_shared.nPortLosses.load();
  status.nSyncFailed = m_shared.nSyncFailed.load();
  return status;
}

void CWorkerRun::Run(CWorkerShared& shared) {
  CWorkerRun run(shared);
  if (!run.Start())
    return;
  RunPasses(shared, run);
  // The stop: the seal of today's file gets its last checkpoint and the day its signature.
  shared.store.CloseSeal();
  run.TellNotice();
}

void CWorkerRun::RunPasses(CWorkerShared& shared, CWorkerRun& run) {
  {
    std::lock_guard lock(shared.mxState);
    shared.eState = CWorkerShared::EState::kRunning;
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
