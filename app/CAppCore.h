#pragma once

#include <memory>
#include <string>

#include "acquisition/TallyScribeDoc.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/CRunSettings.h"
#include "app/CSettingsUi.h"
#include "forward/CForwarder.h"
#include "metrics/CMetricsFeed.h"
#include "settings/CAppSettings.h"

// The application logic that every front-end shares, with no toolkit: the data directory,
// the settings record and this run's view of it, the one document, the start-up steps and
// the steps of Settings > Port and Settings > Folder. The window (Qt or Win32) and the
// headless logger each own one and add only their own drawing and printing.
//
// One thread (the window's, or main() when headless). The platform objects and the listener
// must outlive the core; the listener is not called after CloseDocument or the destructor.
class CAppCore : public CDocSettingsSource {
 public:
  CAppCore(CPlatform& platform, const CRunOptions& options, CDocListener& listener);
  ~CAppCore() override;
  CAppCore(const CAppCore&) = delete;
  CAppCore& operator=(const CAppCore&) = delete;

  // The data directory (created when missing) and the settings' paths. false with strWhy
  // when there is no application-data folder or its path is too long.
  [[nodiscard]] bool PrepareSettings(std::string& strWhy);
  // Reads the INI file; what could not be read takes its default (Settings().GetLoadNotes()).
  bool LoadSettings() { return m_settings.Load(); }
  // Reads the INI file again. false when it could not be read: the settings in force stay.
  [[nodiscard]] bool ReloadSettings() { return m_settings.Reload(); }
  // Starts the document and with it the acquisition; a second call hands the running worker
  // the settings again. false with strWhy when no output folder is set, saying what to do in
  // the front-end's own terms (the command line headless, the INI file for a window).
  [[nodiscard]] bool StartDocument(std::string& strWhy);
  // Forwarding to the broker (--mqtt or MQTT), started once by the first StartDocument.
  // Closes the document once (settings saved, worker stopped, port closed).
  void CloseDocument();
  // Before StartDocument: what the metrics file (--metrics or METRICS) takes from the
  // front-end: its stdout's dropped lines, and where to tell a failed write (stderr without).
  // Both are called on the metrics writer's thread.
  void SetMetricsOutputs(CMetricsFeed::FStdoutDropped stdoutDropped,
                         CMetricsWriter::FProblem onProblem);
  // Before StartDocument: where forwarding's status lines go (stderr without). Called on the
  // forwarder's thread.
  void SetForwardStatus(FForwardStatus status) { m_forwardStatus = std::move(status); }

  // The command steps, in their fixed order: each failed step shows its message through ui
  // and ends the command; a confirmed dialog stores the choice and makes the document apply
  // the settings. The user's choice replaces a command-line override for the rest of the run.
  void OnSettingsPort(CSettingsUi& ui);
  void OnSettingsFolder(CSettingsUi& ui);

  // CDocSettingsSource: the settings as this run sees them (overrides included).
  [[nodiscard]] bool GetPort(std::string& strPort) override;
  [[nodiscard]] bool GetFolder(std::string& strFolder) override;
  [[nodiscard]] bool GetCompatOldVer(int& bCompatOldVer) override;
  [[nodiscard]] bool GetSealKeyFolder(std::string& strFolder) override;
  [[nodiscard]] bool Save() override;

  TallyScribeDoc& Document() { return *m_pDoc; }
  const TallyScribeDoc& Document() const { return *m_pDoc; }
  CAppSettings& Settings() { return m_settings; }
  const std::string& DataDir() const { return m_szDataDir; }

 private:
  // How the user can give a folder when none is set: on the command line, or in the INI.
  bool m_bHeadless;
  std::string m_strServicePort;  // a service's settings are the machine's, one set per port
  std::string m_szDataDir;
  CAppSettings m_settings;
  CRunSettings m_runSettings;
  CMetricsFeed::FStdoutDropped m_stdoutDropped;
  CMetricsWriter::FProblem m_onMetricsProblem;
  FForwardStatus m_forwardStatus;
  bool m_bForwardTried = false;  // MQTT is read at the start only
  CForwarder m_forward;          // the metrics feed's next listener
  CMetricsFeed m_metrics;        // the document's listener, before the document
  std::unique_ptr<TallyScribeDoc> m_pDoc;
  bool m_bClosed = false;

  // Starts forwarding when a broker is set; false with strWhy when it is set but cannot be used.
  bool StartForwarding(std::string& strWhy);
};
