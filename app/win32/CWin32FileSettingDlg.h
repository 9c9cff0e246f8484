#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/CSettingsUi.h"
#include "platform/Limits.h"

// Settings > Folder from dialog resource IDD_FILESETTING: the output folder, shown read-only
// and changed only through the shell's folder browse ("Reference…"), and the old-version
// naming flag. Window thread only.
class CWin32FileSettingDlg : public CFolderDialog {
 public:
  CWin32FileSettingDlg(HINSTANCE hInstance, HWND hOwner)
      : m_hInstance(hInstance), m_hOwner(hOwner) {}

  bool SetFolder(std::string_view strFolder) override;
  bool GetFolder(std::string& strFolder) const override;
  bool SetCompatOldVer(int bCompatOldVer) override;
  bool GetCompatOldVer(int& bCompatOldVer) const override;
  bool DoModal() override;

 private:
  static INT_PTR CALLBACK DlgProc(HWND hDlg, UINT nMsg, WPARAM wParam, LPARAM lParam);
  static int CALLBACK BrowseCallbackProc(HWND hWnd, UINT nMsg, LPARAM lParam, LPARAM lpData);
  BOOL OnInitDialog();
  void OnBnClickedBrowse();
  // The browse's path as the output folder in the code page; false, with a box over the
  // dialog saying why, for one that cannot be used (the shown folder then stays).
  bool TakePickedFolder(const wchar_t* pszPath, std::string& strFolder);
  void OnBnClickedCompatOldVer();

  HINSTANCE m_hInstance;
  HWND m_hOwner;
  HWND m_hDlg = nullptr;
  std::string m_szFolder;  // at most kMaxPath bytes
  int m_bCompatOldVer = 0;
};
