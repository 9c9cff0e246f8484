/*
 * Runs a modal dialog in which the user picks one serial port from a list. SetPort stores the
 * starting name, DoModal blocks until the dialog ends, and GetPort then reads the name back. The
 * object's address travels through the dialog's creation parameter into DWLP_USER, where DlgProc
 * finds it for later messages. The stored name changes only in SetPort and OnOK, so Cancel leaves
 * it as it was.
 */
#include "app/win32/CWin32PortDlg.h"

#include <vector>

#include "platform/SerialDevice.h"
#include "res/resource.h"

namespace {

// Differs from IDOK and IDCANCEL (1 and 2), so DoModal returns false for it.
constexpr INT_PTR kMissingControl = 3;

}  // namespace

// A name that fails the length check leaves the earlier one in place; whether the port exists is
// not checked here.
bool CWin32PortDlg::SetPort(std::string_view strPort) {
  std::string strWhy;  // unused: the command shows its own message
  if (!CheckPortNameLength(strPort, strWhy))
    return false;
  m_strPort = strPort;
  return true;
}

bool CWin32PortDlg::GetPort(std::string& strPort) const {
  strPort = m_strPort;
  return true;
}

bool CWin32PortDlg::DoModal() {
  return ::DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(IDD_SERIALPORT), m_hOwner,
                           &CWin32PortDlg::DlgProc, reinterpret_cast<LPARAM>(this)) == IDOK;
}

INT_PTR CALLBACK CWin32PortDlg::DlgProc(HWND hDlg, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  if (nMsg == WM_INITDIALOG) {
    ::SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
    auto* pDlg = reinterpret_cast<CWin32PortDlg*>(lParam);
    pDlg->m_hDlg = hDlg;
    return pDlg->OnInitDialog();
  }
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the pointer is still null.
  auto* pDlg = reinterpret_cast<CWin32PortDlg*>(::GetWindowLongPtrA(hDlg, DWLP_USER));
  if (pDlg == nullptr || nMsg != WM_COMMAND)
    return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_PORT_COMBO:
      if (HIWORD(wParam) == CBN_SELCHANGE)
        pDlg->OnSelChange();
      return TRUE;
    case IDOK:
      pDlg->OnOK();
      return TRUE;
    case IDCANCEL:
      (void)::EndDialog(hDlg, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CWin32PortDlg::OnInitDialog() {
  m_hPortCombo = ::GetDlgItem(m_hDlg, IDC_PORT_COMBO);
  m_hOkButton = ::GetDlgItem(m_hDlg, IDOK);
  if (m_hPortCombo == nullptr || m_hOkButton == nullptr) {
    (void)::EndDialog(m_hDlg, kMissingControl);
    return FALSE;
  }
  (void)::EnableWindow(m_hOkButton, FALSE);
  FillPortList();
  if (!m_strPort.empty()) {
    // Only the stored name itself, letter case aside: never another port that merely
    // begins with it (COM1 must not pick COM10).
    const LRESULT nIndex = ::SendMessageA(m_hPortCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(m_strPort.c_str()));
    if (nIndex != CB_ERR &&
        ::SendMessageA(m_hPortCombo, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0) != CB_ERR) {
      (void)::EnableWindow(m_hOkButton, TRUE);
    }
  }
  return TRUE;
}

void CWin32PortDlg::FillPortList() {
  std::vector<CPortInfo> ports;
  // A list read only in part still offers what was read.
  (void)m_portList.GetPorts(ports);
  for (const CPortInfo& port : ports) {
    if (port.strName.empty())
      continue;
    // CB_ERR and CB_ERRSPACE are both negative; the entries added before the failure stay in the
    // list.
    if (::SendMessageA(m_hPortCombo, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(port.strName.c_str())) < 0) {
      return;
    }
  }
}

void CWin32PortDlg::OnSelChange() {
  const LRESULT nIndex = ::SendMessageA(m_hPortCombo, CB_GETCURSEL, 0, 0);
  (void)::EnableWindow(m_hOkButton, nIndex != CB_ERR);
}

void CWin32PortDlg::OnOK() {
  const LRESULT nIndex = ::SendMessageA(m_hPortCombo, CB_GETCURSEL, 0, 0);
  // Without a selection the dialog stays open and the stored name is untouched.
  if (nIndex == CB_ERR)
    return;
  const LRESULT nLength =
      ::SendMessageA(m_hPortCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex), 0);
  if (nLength == CB_ERR)
    return;
  // CB_GETLBTEXT also writes a terminating null, which the length leaves out: "COM3" gives 4,
  // needs 5 bytes, and is cut back to 4 below.
  std::string strText(static_cast<std::size_t>(nLength) + 1, '\0');
  if (::SendMessageA(m_hPortCombo, CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
                     reinterpret_cast<LPARAM>(strText.data())) == CB_ERR) {
    return;
  }
  strText.resize(static_cast<std::size_t>(nLength));
  m_strPort = strText;
  (void)::EndDialog(m_hDlg, IDOK);
}
