#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/CAcquisitionStatus.h"
#include "acquisition/CFrameAssembler.h"
#include "acquisition/CWorkerShared.h"
#include "acquisition/SerialLink.h"
#include "logstore/DayTail.h"
#include "logstore/SerialFrame.h"
#include "platform/SerialDevice.h"

// The worker's own picture of the port and the store, and the one place that turns a change
// of it into a status event. A repeated failure is told once, not at every pass.
class CWorkerRun {
 public:
  using EKind = CAcquisitionStatus::EKind;
  using EPortState = CAcquisitionStatus::EPortState;

  explicit CWorkerRun(CWorkerShared& shared);

  // The worker thread's body: runs until a stop is asked or the start fails.
  static void Run(CWorkerShared& shared);
  static void RunPasses(CWorkerShared& shared, CWorkerRun& run);

  bool HasPort() const { return m_pPort != nullptr; }

  // Start-up: the port (if one is named) and the store. false when the store refuses the
  // folder; that is reported.
  bool Start();

  // A new set of settings: a port whose name changed (or that is not open) is opened again,
  // an open one that stays keeps its bytes; the store is reloaded from the file the new
  // folder and naming give, so that what is shown is that file's end.
  void Reconfigure();

  // Without an open port: a port that vanished or could not be opened is tried again by name.
  void RetryPort();

  // Between frames: a store that fails is tried again, and a new day starts its file, so
  // the picture is right even when no frame comes.
  void CheckStore();

  // One poll of the open port; each whole frame is stored, and the pass's lines are announced
  // in order once they are on the disk.
  void Poll();

 private:
  bool OpenPort();

  // The seal key of the settings, made at the first start; sealing is told off when it
  // cannot be had, and logging goes on.
  void TakeUpSealKey();

  // Opens today's file and reloads the recent lines from it, as at start-up; the file is
  // closed again at once. true when the file is another one than before.
  bool LoadStore();

  void TellNotice();

  // Takes up what the store read back at an open inside the pass.
  void TakeReload();
  // Lists the pass's lines once the pass is over: what was read back, and, when bDurable, the
  // lines stored after it.
  void ListPass(bool bDurable);

  // The end of a pass: its lines are synced, then announced; a failed sync is told instead,
  // and its lines are never announced, however a later sync goes.
  void CommitPass();

  // Takes up the file the store made last; true when it is another one than before.
  bool TakeFilePath();
  // Tells the listener how much of the day file in use is on the disk.
  void TellStoredUpTo();

  // A stored line waits for the pass's sync; a frame that cannot be stored is told at once.
  void StoreFrame(const SerialFrame& frame);

  void TellStoreChange(bool bWasStoring, bool bNewFile);

  // An incomplete frame of nBytes was dropped on an idle line: counted, and told once until
  // whole frames come again.
  void TellIncompleteFrame(std::size_t nBytes);

  CAcquisitionStatus MakeStatus(EKind eKind) const;

  CWorkerShared& m_shared;
  CWorkerSettings m_settings;
  std::unique_ptr<CSerialDevice> m_pPort;
  CFrameAssembler m_assembler;     // the open port's bytes between reads
  bool m_bIncompleteTold = false;  // a dropped incomplete frame was told; no frame came since
  EPortState m_ePort = EPortState::kNone;
  EPortError m_eLastOpenError = EPortError::kNone;
  std::string m_strPortWhy;
  bool m_bStoring = true;
  bool m_bWriteFailed = false;  // storing stopped at a write or a sync, not at the open
  std::string m_strStoreWhy;
  std::string m_strFile;
  std::vector<std::string> m_passLines;  // stored in this pass, not yet on the disk
  std::vector<std::string> m_passShown;  // of those, the ones after the last read-back
  std::optional<CDayTail> m_passReload;  // the file's end read back in this pass
  std::string m_strSealKeyFolder;        // of the key in use; empty while none
};
