#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "acquisition/TallyScribeDoc.h"
#include "app/CAppCore.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"

class CDocLineSource;
class CFolderPicker;
class CMainFrame;
class CTermSignalNotifier;
class QPrinter;
class QString;

// Shows an error to the user and returns when it has been seen: the caption and the text.
using FErrorBox = std::function<void(const QString& strCaption, const QString& strText)>;

// The application object of the Qt window: the shared application logic (CAppCore: data
// directory, settings, the one document, the settings commands' steps), the main frame, and
// the application-level commands with their Qt dialogs.
//
// Window thread only (OnLineStored excepted). Construct after the QApplication; the platform
// objects must outlive it. Overrides in the options hold for this run only, until the user
// chooses the same setting in a dialog.
class TallyScribeApp : public CDocListener {
 public:
  TallyScribeApp(CPlatform& platform, const CRunOptions& options);
  ~TallyScribeApp() override;
  TallyScribeApp(const TallyScribeApp&) = delete;
  TallyScribeApp& operator=(const TallyScribeApp&) = delete;

  // Loads the settings, starts the document (or takes options.strFile as it, without
  // acquisition) and shows the main frame. false with GetStartError() saying why.
  bool InitInstance();
  const std::string& GetStartError() const { return m_strStartError; }
  // The start-up failure, for a user who started the window from a menu and sees no stderr.
  void ShowStartError();
  // Where the application's own error boxes go (the start-up failure, the failed save of the
  // settings); the default is a modal message box without an owner.
  void SetErrorBox(FErrorBox errorBox);
  // Closes the document once (settings saved, worker stopped); later calls do nothing.
  void CloseDocument();

  CMainFrame* MainFrame() const { return m_pFrame.get(); }
  TallyScribeDoc& Document() { return m_core.Document(); }
  const QStringList& RecentFiles() const { return m_recentFiles; }
  // The folder browse of Settings > Folder; null (the default) is the system's. Not owned.
  void SetFolderPicker(CFolderPicker* pPicker) { m_pFolderPicker = pPicker; }

  // The command table.
  void OnAppAbout();
  void OnSettingsPort();
  void OnSettingsFolder();
  void OnFileNew();
  void OnFileOpen();
  void OnFileSave();
  void OnFilePrintSetup();
  // The framework's open: the file must be readable; it becomes the document's path and
  // joins the recent-file list; nothing is read. false with strWhy when it cannot be opened.
  bool OpenDocumentFile(const std::string& strPath, std::string& strWhy);

  // The forwarders to the settings as this run sees them.
  bool GetPort(std::string& strPort) { return m_core.GetPort(strPort); }
  bool GetFolder(std::string& strFolder) { return m_core.GetFolder(strFolder); }
  bool GetCompatOldVer(int& bCompatOldVer) { return m_core.GetCompatOldVer(bCompatOldVer); }
  bool Save() { return m_core.Save(); }

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;
  void OnSaveFailed() override;

 private:
  void CreateMainFrame();
  void LoadRecentFileList();
  void AddToRecentFileList(const QString& strPath);
  bool Fail(std::string strWhy);
  void ShowErrorBox(const QString& strText);
  // What the settings could not use, in one box once the window shows.
  void ShowLoadNotes();

  CPlatform& m_platform;
  const CRunOptions m_options;
  CFolderPicker* m_pFolderPicker = nullptr;
  QStringList m_recentFiles;
  std::unique_ptr<QPrinter> m_pPrinter;
  // Declared before the core so that the document (and its worker) goes first.
  std::unique_ptr<CMainFrame> m_pFrame;
  CAppCore m_core;
  std::unique_ptr<CDocLineSource> m_pLines;
  std::string m_strStartError;
  FErrorBox m_errorBox;
  // SIGTERM closes the document as Quit does; set up once the frame exists.
  std::unique_ptr<CTermSignalNotifier> m_pTermSignal;
};
