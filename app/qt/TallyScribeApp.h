#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/CWindowApp.h"
#include "app/qt/CQtFolderPicker.h"
#include "app/qt/CQtRecentFileStore.h"

class CDocLineSource;
class CFolderPicker;
class CMainFrame;
class CTermSignalNotifier;
class QPrinter;
class QString;

// Shows an error to the user and returns when it has been seen: the caption and the text.
using FErrorBox = std::function<void(const QString& strCaption, const QString& strText)>;

// The application object of the Qt window: the shared window logic (CWindowApp), the main
// frame, and the Qt dialogs and boxes.
//
// Window thread only (OnLineStored excepted). Construct after the QApplication; the platform
// objects must outlive it. Overrides in the options hold for this run only, until the user
// chooses the same setting in a dialog.
class TallyScribeApp : public CWindowApp {
 public:
  TallyScribeApp(CPlatform& platform, const CRunOptions& options);
  ~TallyScribeApp() override;

  // The start-up failure, for a user who started the window from a menu and sees no stderr.
  void ShowStartError();
  // Where the application's own error boxes go (the start-up failure, the failed save of the
  // settings); the default is a modal message box without an owner.
  void SetErrorBox(FErrorBox errorBox);

  CMainFrame* MainFrame() const { return m_pFrame.get(); }
  QStringList RecentFiles() const;
  // The folder browse of Settings > Folder; null (the default) is the system's. Not owned.
  void SetFolderPicker(CFolderPicker* pPicker) { m_pFolderPicker = pPicker; }

  void OnFilePrintSetup();
  // The desktop session ends (log-out, shutdown): the frame closes as Quit closes it, so the
  // settings are saved and the worker stops before the session manager ends the program.
  void OnSessionEnd();

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;

 private:
  // CWindowApp
  bool CreateMainFrame(std::string& strWhy) override;
  void ShowMainFrame(int nWidth, int nHeight) override;
  void OnAppAbout() override;
  void OnFileOpen() override;
  void ShowAppError(const std::string& strText) override;
  void ShowAppWarning(const std::string& strText) override { ShowAppError(strText); }
  // CSettingsUi
  std::unique_ptr<CPortDialog> CreatePortDialog() override;
  std::unique_ptr<CFolderDialog> CreateFolderDialog() override;
  void ShowError(std::string_view strCaption, std::string_view strText) override;

  CQtRecentFileStore m_recentStore;
  CQtFolderPicker m_systemPicker;
  CFolderPicker* m_pFolderPicker = nullptr;
  std::unique_ptr<QPrinter> m_pPrinter;
  std::unique_ptr<CMainFrame> m_pFrame;
  std::unique_ptr<CDocLineSource> m_pLines;
  FErrorBox m_errorBox;
  // SIGTERM closes the document as Quit does; set up once the frame exists.
  std::unique_ptr<CTermSignalNotifier> m_pTermSignal;
};
