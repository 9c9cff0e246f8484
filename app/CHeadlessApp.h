#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "acquisition/TallyScribeDoc.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/CRunSettings.h"
#include "settings/CAppSettings.h"

// The logger without a window: same settings and files as the window, each stored line on
// stdout, status lines on stderr. Overrides from the command line hold for this run only.
class CHeadlessApp : public CDocSettingsSource, public CDocListener {
 public:
  CHeadlessApp(CPlatform& platform, const CRunOptions& options);
  ~CHeadlessApp() override;

  // Loads the settings and starts the acquisition. false (after saying why on stderr) when
  // the logger cannot run.
  bool InitInstance();
  // Closes the document: settings saved, worker stopped, port closed.
  void Close();

  // CDocSettingsSource
  bool GetPort(std::string& strPort) override;
  bool GetFolder(std::string& strFolder) override;
  bool GetCompatOldVer(int& bCompatOldVer) override;
  bool Save() override;

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;
  void OnSaveFailed() override;

 private:
  void Status(std::string_view strText);

  std::string m_szDataDir;
  CAppSettings m_settings;
  CRunSettings m_runSettings;
  std::mutex m_mxStderr;
  std::unique_ptr<TallyScribeDoc> m_pDoc;
};
