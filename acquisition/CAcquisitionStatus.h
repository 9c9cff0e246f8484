#pragma once

#include <cstdint>
#include <string>

// A change in the acquisition, for status lines and the window's status bar. Listeners
// ignore kinds they do not show; every event carries the whole current picture, so a
// listener can redraw from the last event alone.
struct CAcquisitionStatus {
  enum class EKind {
    kStarted,       // the worker has started (the first event of a run)
    kStartFailed,   // the worker could not start (strWhy); the document runs without acquisition
    kPortOpened,    // strPort is open (after a reconfiguration, a loss or a failed open)
    kNoPort,        // no port is open: none configured, or strPort cannot be opened (strWhy)
    kPortLost,      // the open port strPort vanished; it is opened again when it comes back
    kStoreFailed,   // frames cannot be stored (strWhy names the file or folder and the reason)
    kStoreResumed,  // storing works again, into strFile
    kDayFile,       // the lines now go to another file (strFile): a new day, folder or naming
    kStoreNotice,   // the store did something on its own that a user should hear of (strWhy)
    kPortNotice,    // the port's bytes needed something a user should hear of (strWhy)
    kStopped,       // the worker has ended (reported by the closing thread)
  };
  // What a user is told about the port.
  enum class EPortState {
    kOpen,        // strPort is open
    kNone,        // no port is configured
    kCannotOpen,  // strPort cannot be opened (strWhy); tried again at every idle pass
    kInUse,       // strPort is held by another program; tried again at every idle pass
    kLost,        // strPort vanished; opened again when it comes back
  };

  EKind eKind = EKind::kStarted;
  EPortState ePort = EPortState::kNone;
  std::string strPort;      // the configured port ("" for none)
  std::string strFolder;    // the output folder in force
  std::string strFile;      // today's file as last made ("" before the first)
  std::string strWhy;       // why the port (or, in kStoreFailed, the store) failed, with its path
  std::string strStoreWhy;  // why frames cannot be stored now ("" while storing works)
  bool bStoring = true;     // false from a kStoreFailed until the next kStoreResumed
  // Since the start of the run.
  std::uint64_t nStored = 0;      // lines stored
  std::uint64_t nNotStored = 0;   // frames read that could not be stored
  std::uint64_t nPortLosses = 0;  // times the open port vanished
  std::uint64_t nSyncFailed = 0;  // lines written whose sync failed: they may be lost
  // kStoreFailed after a failed sync: the lines of that pass, which may be lost.
  std::uint64_t nUnsyncedLines = 0;
};
