#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acquisition/CDocListener.h"
#include "acquisition/CWorkerShared.h"
#include "logstore/CDailyLogStore.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"

// What the document needs of the application object: its settings record.
// Called on the thread that owns the document (the window's thread, or main()).
class CDocSettingsSource {
 public:
  virtual ~CDocSettingsSource() = default;
  [[nodiscard]] virtual bool GetPort(std::string& strPort) = 0;
  [[nodiscard]] virtual bool GetFolder(std::string& strFolder) = 0;
  [[nodiscard]] virtual bool GetCompatOldVer(int& bCompatOldVer) = 0;
  // The folder of the key pair that seals the day files; empty when they are not sealed.
  [[nodiscard]] virtual bool GetSealKeyFolder(std::string& strFolder) {
    strFolder.clear();
    return true;
  }
  [[nodiscard]] virtual bool Save() = 0;
};

// The one document: owns the acquisition worker, the open port and the daily log store.
//
// OnNewDocument, ApplySettings and OnCloseDocument are called on the owning thread;
// GetRecentLines on any thread. The settings source and the listener must outlive the
// document; the listener is not called after OnCloseDocument or the destructor. The platform
// objects are shared with the worker, so a worker that outlives the close by being stuck in a
// system call never finds them gone.
class TallyScribeDoc {
 public:
  TallyScribeDoc(CDocSettingsSource& app, CDocListener& listener,
                 std::shared_ptr<CSerialPortOpener> pOpener,
                 std::shared_ptr<CFileSystem> pFileSystem, std::shared_ptr<const CClock> pClock);
  ~TallyScribeDoc();
  TallyScribeDoc(const TallyScribeDoc&) = delete;
  TallyScribeDoc& operator=(const TallyScribeDoc&) = delete;

  // Copies the settings and starts the worker (waiting until it has opened the port and
  // prepared today's file). While a worker runs, it re-reads the settings and hands them to
  // that worker instead. false when the settings cannot be copied or the folder is empty.
  // A worker that cannot start is reported as kStartFailed; the document then stays open
  // without acquisition.
  [[nodiscard]] bool OnNewDocument();
  // Saves the settings, stops the worker and closes the port.
  void OnCloseDocument();
  // Re-reads the settings; the worker takes them up at its next pass.
  void ApplySettings();
  [[nodiscard]] bool GetRecentLines(unsigned n, std::vector<std::string>& out,
                                    unsigned& total) const;
  // The worker's counts at this moment. Any thread.
  CAcquisitionCounters GetCounters() const { return m_pShared->TakeCounters(); }

  bool HasWorker() const;
  // The file taken as the document (Open, or a file on the command line); nothing is read.
  void SetPathName(std::string_view strPath);
  const std::string& GetPathName() const;

 private:
  void StartWorker();
  static void WorkerThreadProc(std::shared_ptr<CWorkerShared> pShared);
  void StopWorker();

  CDocSettingsSource& m_app;
  // Everything the worker touches lives here, shared with the worker thread, so that a worker
  // that outlives the close by being stuck in a system call still finds it alive.
  std::shared_ptr<CWorkerShared> m_pShared;
  std::thread m_thread;
  std::string m_strPathName;
};
