#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "app/CDocLineSource.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/CWindowApp.h"
#include "app/win32/CWin32MainFrame.h"
#include "app/win32/CWin32RecentFileStore.h"

// The application object of the Windows window: the shared window logic (CWindowApp), the
// main frame, and the Win32 dialogs and boxes.
//
// Window thread only, except the CDocListener calls from the worker, which only post to the
// frame. The platform objects must outlive it.
class CWin32App : public CWindowApp {
 public:
  CWin32App(HINSTANCE hInstance, CPlatform& platform, const CRunOptions& options);
  ~CWin32App() override;

  // The message loop, until the frame is closed. Returns the exit code.
  int Run();

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;

 private:
  void OnMenuCommand(UINT nId);
  void OnClose();
  void OnFilePrint();

  // CWindowApp
  bool CreateMainFrame(std::string& strWhy) override;
  void ShowMainFrame(int nWidth, int nHeight) override;
  void OnAppAbout() override;
  void OnFileOpen() override;
  void ShowAppError(const std::string& strText) override;
  void ShowAppWarning(const std::string& strText) override;
  // CSettingsUi
  std::unique_ptr<CPortDialog> CreatePortDialog() override;
  std::unique_ptr<CFolderDialog> CreateFolderDialog() override;
  void ShowError(std::string_view strCaption, std::string_view strText) override;

  HINSTANCE m_hInstance;
  HACCEL m_hAccel = nullptr;
  CWin32RecentFileStore m_recentStore;
  std::unique_ptr<CDocLineSource> m_pLines;  // outlives the frame, which draws from it
  std::unique_ptr<CWin32MainFrame> m_pFrame;
};
