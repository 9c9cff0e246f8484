#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CAppCore.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/win32/CWin32MainFrame.h"

// The application object of the Windows window: the shared application logic (CAppCore),
// the main frame, and the application-level commands with their Win32 dialogs.
//
// Window thread only, except the CDocListener calls from the worker, which only post to the
// frame. The platform objects must outlive it.
class CWin32App : public CDocListener, private CSettingsUi {
 public:
  CWin32App(HINSTANCE hInstance, CPlatform& platform, const CRunOptions& options);
  ~CWin32App() override;
  CWin32App(const CWin32App&) = delete;
  CWin32App& operator=(const CWin32App&) = delete;

  // Loads the settings, creates the frame, starts the document (or takes options.strFile as
  // it, without acquisition), and shows the frame at 1024 by 700, centred. false with
  // GetStartError() saying why.
  bool InitInstance();
  const std::string& GetStartError() const { return m_strStartError; }
  // The message loop, until the frame is closed. Returns the exit code.
  int Run();

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;
  void OnSaveFailed() override;

 private:
  void OnCommand(UINT nId);
  void OnClose();
  void OnAppAbout();
  void OnFileOpen();
  void OnFilePrint();
  bool OpenDocumentFile(const std::string& strPath, std::string& strWhy);
  void LoadRecentFileList();
  void AddToRecentFileList(const std::string& strPath);
  bool Fail(std::string strWhy);
  // What the settings could not use, in one box once the window shows.
  void ShowLoadNotes();

  // CSettingsUi
  std::unique_ptr<CPortDialog> CreatePortDialog() override;
  std::unique_ptr<CFolderDialog> CreateFolderDialog() override;
  void ShowError(std::string_view strCaption, std::string_view strText) override;

  HINSTANCE m_hInstance;
  CPlatform& m_platform;
  const CRunOptions m_options;
  HACCEL m_hAccel = nullptr;
  std::vector<std::string> m_recentFiles;
  std::string m_strStartError;
  // Declared before the core, so that the document (and its worker) goes first.
  std::unique_ptr<CWin32MainFrame> m_pFrame;
  CAppCore m_core;
};
