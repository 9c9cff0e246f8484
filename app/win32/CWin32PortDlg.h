#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/CSettingsUi.h"
#include "platform/PortList.h"

// Settings > Port from dialog resource IDD_SERIALPORT: a drop-down list of the system's
// serial ports, sorted by the list itself without regard to case. OK is enabled only while
// an entry is chosen. Window thread only; the port list must outlive the dialog.
class CWin32PortDlg : public CPortDialog {
 public:
  CWin32PortDlg(HINSTANCE hInstance, HWND hOwner, const CPortList& portList)
      : m_hInstance(hInstance), m_hOwner(hOwner), m_portList(portList) {}

  bool SetPort(std::string_view strPort) override;
  bool GetPort(std::string& strPort) const override;
  // IDOK only when confirmed; a template without its controls ends with 3.
  bool DoModal() override;

 private:
  static INT_PTR CALLBACK DlgProc(HWND hDlg, UINT nMsg, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  void FillPortList();
  void OnSelChange();
  void OnOK();

  HINSTANCE m_hInstance;
  HWND m_hOwner;
  const CPortList& m_portList;
  std::string m_strPort;
  HWND m_hDlg = nullptr;
  HWND m_hPortCombo = nullptr;
  HWND m_hOkButton = nullptr;
};
