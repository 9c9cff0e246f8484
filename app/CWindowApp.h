#pragma once

#include <memory>
#include <string>

#include "acquisition/CDocListener.h"
#include "acquisition/TallyScribeDoc.h"
#include "app/CAppCore.h"
#include "app/CPlatform.h"
#include "app/CRecentFileList.h"
#include "app/CRunOptions.h"
#include "app/CSettingsUi.h"
#include "app/Commands.h"

// What both windows share above the core: the start-up sequence, the application-level
// commands and the recent-file list. A front-end (Qt, Win32) derives from it and supplies
// its frame, its dialogs and its boxes.
//
// Window thread only, except the CDocListener calls, which come from the worker. A derived
// destructor must call ReleaseDocument() first: the worker notifies the front-end until the
// document is gone.
class CWindowApp : public CDocListener, public CSettingsUi {
 public:
  CWindowApp(CPlatform& platform, const CRunOptions& options, CRecentFileStore& recentStore);
  ~CWindowApp() override;
  CWindowApp(const CWindowApp&) = delete;
  CWindowApp& operator=(const CWindowApp&) = delete;

  // Loads the settings, creates the frame, starts the document (or takes options.strFile as
  // it, without acquisition) and shows the frame. false with GetStartError() saying why.
  bool InitInstance();
  const std::string& GetStartError() const { return m_strStartError; }
  // Closes the document once (settings saved, worker stopped); later calls do nothing.
  void CloseDocument();

  // The application's commands (kAppCommands); false for a command that is not its own.
  bool OnCommand(ECommand eCommand);
  void OnSettingsPort();
  void OnSettingsFolder();
  void OnFileNew();
  // The framework's open: the file must be a regular file it can read; it becomes the document's
  // path and joins the recent-file list; nothing is read. false with strWhy when it cannot be
  // opened.
  bool OpenDocumentFile(const std::string& strPath, std::string& strWhy);

  TallyScribeDoc& Document() { return m_pCore->Document(); }
  const std::vector<std::string>& RecentFileList() const { return m_recent.Files(); }

  // The settings as this run sees them.
  bool GetPort(std::string& strPort) { return m_pCore->GetPort(strPort); }
  bool GetFolder(std::string& strFolder) { return m_pCore->GetFolder(strFolder); }
  bool GetCompatOldVer(int& bCompatOldVer) { return m_pCore->GetCompatOldVer(bCompatOldVer); }
  bool Save() { return m_pCore->Save(); }

  // CDocListener: the failed save is told in a box, naming the file and the reason.
  void OnSaveFailed() override;

 protected:
  // The front-end's part of the start-up: the frame (hidden), then its first showing at the
  // given outer size.
  virtual bool CreateMainFrame(std::string& strWhy) = 0;
  virtual void ShowMainFrame(int nWidth, int nHeight) = 0;
  virtual void OnAppAbout() = 0;
  // Asks for a file and opens it with OpenDocumentFile.
  virtual void OnFileOpen() = 0;
  // An error box of the application itself (start-up, save), captioned with its title.
  virtual void ShowAppError(const std::string& strText) = 0;
  // A warning box over the frame, captioned with the application's title.
  virtual void ShowAppWarning(const std::string& strText) = 0;

  // The document goes, with its worker, without saving the settings.
  void ReleaseDocument();
  CAppCore& Core() { return *m_pCore; }

  CPlatform& m_platform;
  const CRunOptions m_options;

 private:
  bool Fail(std::string strWhy);
  // What the settings could not use, in one box once the window shows: a refused value
  // would otherwise make the window log elsewhere, or not at all, without a word.
  void ShowLoadNotes();

  CRecentFileList m_recent;
  std::unique_ptr<CAppCore> m_pCore;
  std::string m_strStartError;
};
