/*
 * Runs the modal folder settings dialog and keeps its values in members. The caller sets the
 * folder and flag, calls DoModal, and reads them back if it returned true. DlgProc finds the
 * object through the pointer that DoModal passes and WM_INITDIALOG stores in the window. Browse
 * and the check box write the members at once, not on OK, so after Cancel they may already hold
 * changed values.
 */
#include "app/win32/CWin32FileSettingDlg.h"

#include <shlobj.h>

#include "app/FolderChoice.h"
#include "platform/win32/Win32CodePage.h"
#include "res/resource.h"

namespace {

constexpr const char* kBrowseTitle = "Specifying the file creation folder";
constexpr const wchar_t* kBrowseTitleW = L"Specifying the file creation folder";

}  // namespace

// A folder of exactly kMaxPath bytes is accepted; a longer one is refused and the previous folder
// stays.
bool CWin32FileSettingDlg::SetFolder(std::string_view strFolder) {
  if (strFolder.size() > kMaxPath)
    return false;
  m_szFolder = strFolder;
  return true;
}

bool CWin32FileSettingDlg::GetFolder(std::string& strFolder) const {
  strFolder = m_szFolder;
  return true;
}

bool CWin32FileSettingDlg::SetCompatOldVer(int bCompatOldVer) {
  m_bCompatOldVer = bCompatOldVer;
  return true;
}

bool CWin32FileSettingDlg::GetCompatOldVer(int& bCompatOldVer) const {
  bCompatOldVer = m_bCompatOldVer;
  return true;
}

// True for OK only: Cancel gives IDCANCEL and a dialog that could not be created gives -1 or 0.
bool CWin32FileSettingDlg::DoModal() {
  return ::DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(IDD_FILESETTING), m_hOwner,
                           &CWin32FileSettingDlg::DlgProc, reinterpret_cast<LPARAM>(this)) == IDOK;
}

INT_PTR CALLBACK CWin32FileSettingDlg::DlgProc(HWND hDlg, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  if (nMsg == WM_INITDIALOG) {
    ::SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
    auto* pDlg = reinterpret_cast<CWin32FileSettingDlg*>(lParam);
    pDlg->m_hDlg = hDlg;
    return pDlg->OnInitDialog();
  }
  auto* pDlg = reinterpret_cast<CWin32FileSettingDlg*>(::GetWindowLongPtrA(hDlg, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no object is stored yet.
  if (pDlg == nullptr || nMsg != WM_COMMAND)
    return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_BROWSE:
      pDlg->OnBnClickedBrowse();
      return TRUE;
    case IDC_COMPAT_OLDVER:
      if (HIWORD(wParam) == BN_CLICKED)
        pDlg->OnBnClickedCompatOldVer();
      return TRUE;
    case IDOK:
    case IDCANCEL:
      (void)::EndDialog(hDlg, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CWin32FileSettingDlg::OnInitDialog() {
  const HWND hEdit = ::GetDlgItem(m_hDlg, IDC_FOLDER_EDIT);
  (void)::SendMessageA(hEdit, EM_SETREADONLY, TRUE, 0);
  (void)::SetWindowTextA(hEdit, m_szFolder.c_str());
  (void)::CheckDlgButton(m_hDlg, IDC_COMPAT_OLDVER,
                         m_bCompatOldVer != 0 ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

// TRUE in the selection message says that lpData is a path string, not an item list.
int CALLBACK CWin32FileSettingDlg::BrowseCallbackProc(HWND hWnd, UINT nMsg, LPARAM, LPARAM lpData) {
  // Opens on the folder that the dialog showed.
  if (nMsg == BFFM_INITIALIZED)
    (void)::SendMessageA(hWnd, BFFM_SETSELECTIONA, TRUE, lpData);
  return 0;
}

void CWin32FileSettingDlg::OnBnClickedBrowse() {
  LPITEMIDLIST pRoot = nullptr;
  if (::SHGetSpecialFolderLocation(m_hDlg, CSIDL_DRIVES, &pRoot) != S_OK)
    return;
  // The callback gets a bare pointer into this copy, so it must live until SHBrowseForFolderA
  // returns.
  const std::string strInitial = m_szFolder;
  char szDisplayName[MAX_PATH + 1] = {};
  BROWSEINFOA info{};
  info.hwndOwner = m_hDlg;
  // The tree starts at the computer, so nothing outside it can be picked.
  info.pidlRoot = pRoot;
  info.pszDisplayName = szDisplayName;
  info.lpszTitle = kBrowseTitle;
  info.ulFlags = 0;
  info.lpfn = &CWin32FileSettingDlg::BrowseCallbackProc;
  info.lParam = reinterpret_cast<LPARAM>(strInitial.c_str());
  LPITEMIDLIST pChosen = ::SHBrowseForFolderA(&info);
  if (pChosen != nullptr) {
    // The path is taken in UTF-16 and refused unless the code page holds it: the ANSI form
    // turns what the code page lacks into question marks, a name of no folder.
    wchar_t szPath[MAX_PATH + 1] = {};
    const bool bHasPath = ::SHGetPathFromIDListW(pChosen, szPath) != FALSE;
    ::CoTaskMemFree(pChosen);
    // An item without a file-system path (the computer itself) empties the folder.
    std::string strFolder;
    // Without a path strFolder is still empty and the checks are skipped. A refused folder leaves
    // m_szFolder and the edit field as they were.
    if (!bHasPath || TakePickedFolder(szPath, strFolder)) {
      m_szFolder = strFolder;
      (void)::SetDlgItemTextA(m_hDlg, IDC_FOLDER_EDIT, m_szFolder.c_str());
    }
  }
  ::CoTaskMemFree(pRoot);
}

// Two checks in order: the name must fit the code page, then CheckPickedFolder must accept the
// converted path. On code page 1252, for example, a folder with a Japanese name fails the first.
bool CWin32FileSettingDlg::TakePickedFolder(const wchar_t* pszPath, std::string& strFolder) {
  std::string strMessage;
  if (!ToCodePage(pszPath, strFolder)) {
    // This box is a wide one because the ANSI form could not show the very characters it complains
    // about.
    const std::wstring strText =
        L"This folder cannot be used: its name holds characters that the system's code page (" +
        std::to_wstring(::GetACP()) + L") cannot represent.\n\n" + pszPath +
        L"\n\nChoose a folder whose name uses only characters of that code page.";
    (void)::MessageBoxW(m_hDlg, strText.c_str(), kBrowseTitleW, MB_ICONWARNING);
    return false;
  }
  if (!CheckPickedFolder(strFolder, strMessage)) {
    (void)::MessageBoxA(m_hDlg, strMessage.c_str(), kBrowseTitle, MB_ICONWARNING);
    return false;
  }
  return true;
}

// Stores 1 or 0, while OnInitDialog shows any nonzero value as checked: a flag set to 2 stays 2
// until the box is clicked.
void CWin32FileSettingDlg::OnBnClickedCompatOldVer() {
  m_bCompatOldVer = ::IsDlgButtonChecked(m_hDlg, IDC_COMPAT_OLDVER) == BST_CHECKED ? 1 : 0;
}
