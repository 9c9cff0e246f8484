/*
 * Ties the shared window logic of CWindowApp to Win32: it builds the frame, pumps messages, routes
 * menu commands and supplies the dialogs and message boxes. A menu choice or accelerator key
 * reaches the frame as WM_COMMAND and returns through OnMenuCommand. Worker notices are only
 * posted to the frame, which repaints later on the window thread. CreateMainFrame has to succeed
 * before the handlers that use m_pFrame unchecked can run.
 */
#include "app/win32/CWin32App.h"

#include <commdlg.h>

#include <algorithm>
#include <utility>

#include "app/AppTexts.h"
#include "app/win32/CWin32FileSettingDlg.h"
#include "app/win32/CWin32PortDlg.h"
#include "res/resource.h"

namespace {

INT_PTR CALLBACK AboutProc(HWND hDlg, UINT nMsg, WPARAM wParam, LPARAM) {
  if (nMsg == WM_INITDIALOG)
    return TRUE;
  if (nMsg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    (void)::EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The base is constructed before m_recentStore, so its constructor must not use the store yet.
CWin32App::CWin32App(HINSTANCE hInstance, CPlatform& platform, const CRunOptions& options)
    : CWindowApp(platform, options, m_recentStore),
      m_hInstance(hInstance),
      m_pLines(std::make_unique<CDocLineSource>(Document())) {}

// The document is released here, not left to the base destructor: by then m_pFrame, to which the
// worker posts, would already be gone.
CWin32App::~CWin32App() {
  CloseDocument();
  // The document (its worker posts to the frame until it has ended), then the frame.
  ReleaseDocument();
}

// On failure strWhy holds the reason. A missing accelerator table is no failure: Run then skips
// the key translation.
bool CWin32App::CreateMainFrame(std::string& strWhy) {
  m_hAccel = ::LoadAcceleratorsA(m_hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME));
  if (!CWin32MainFrame::Register(m_hInstance)) {
    strWhy = "the window classes could not be registered";
    return false;
  }
  m_pFrame = std::make_unique<CWin32MainFrame>(
      *m_pLines, [this](UINT nId) { OnMenuCommand(nId); }, [this] { OnClose(); });
  if (!m_pFrame->Create(m_hInstance)) {
    strWhy = "the main window could not be created";
    return false;
  }
  return true;
}

void CWin32App::ShowMainFrame(int nWidth, int nHeight) {
  m_pFrame->ShowPlaced(nWidth, nHeight);
}

int CWin32App::Run() {
  MSG msg;
  BOOL bResult;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error, so a plain truth test would loop on
  // errors.
  while ((bResult = ::GetMessageA(&msg, nullptr, 0, 0)) != 0) {
    if (bResult == -1)
      return 1;
    // Read anew for each message, because the frame's window may have been destroyed since the
    // last one.
    const HWND hFrame = m_pFrame ? m_pFrame->Handle() : nullptr;
    if (hFrame != nullptr && m_hAccel != nullptr &&
        ::TranslateAcceleratorA(hFrame, m_hAccel, &msg)) {
      // The key has already been sent as a command; dispatching it too would handle it twice.
      continue;
    }
    (void)::TranslateMessage(&msg);
    (void)::DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void CWin32App::OnMenuCommand(UINT nId) {
  const auto eCommand = static_cast<ECommand>(nId);
  if (OnCommand(eCommand))
    return;
  switch (eCommand) {
    case ECommand::kFilePrint:
      OnFilePrint();
      break;
    // Takes the same way as closing the window: the frame calls OnClose, destroys itself and posts
    // the quit message that ends Run.
    case ECommand::kAppExit:
      (void)::SendMessageA(m_pFrame->Handle(), WM_CLOSE, 0, 0);
      break;
    default:
      // The edit keys and pane switching have no handler.
      break;
  }
}

void CWin32App::OnClose() {
  // Settings saved, worker stopped, port closed, before the window goes.
  CloseDocument();
}

void CWin32App::OnAppAbout() {
  (void)::DialogBoxParamA(m_hInstance, MAKEINTRESOURCEA(IDD_ABOUTBOX), m_pFrame->Handle(),
                          &AboutProc, 0);
}

void CWin32App::OnFileOpen() {
  char szPath[MAX_PATH + 1] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = m_pFrame->Handle();
  // Pairs of label and pattern, ended by an empty string: the literal's own terminator supplies
  // the second zero.
  ofn.lpstrFilter = "All Files (*.*)\0*.*\0";
  ofn.lpstrFile = szPath;
  ofn.nMaxFile = sizeof(szPath);
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameA(&ofn))
    return;
  std::string strWhy;
  if (!OpenDocumentFile(szPath, strWhy))
    (void)::MessageBoxA(m_pFrame->Handle(), strWhy.c_str(), kAppTitle, MB_ICONWARNING);
}

void CWin32App::OnFilePrint() {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof(pd);
  pd.hwndOwner = m_pFrame->Handle();
  // PD_RETURNDC makes the dialog hand over a printer DC, which is deleted below along with the two
  // global blocks it allocates.
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
  if (!::PrintDlgA(&pd))
    return;  // cancelled, or no printer
  DOCINFOA info{};
  info.cbSize = sizeof(info);
  info.lpszDocName = kAppTitle;
  // One page, drawn as the view draws the screen.
  if (::StartDocA(pd.hDC, &info) > 0) {
    // EndPage and EndDoc are called only after their start succeeded; the DC and blocks are freed
    // either way.
    if (::StartPage(pd.hDC) > 0) {
      m_pFrame->View().OnDraw(pd.hDC);
      (void)::EndPage(pd.hDC);
    }
    (void)::EndDoc(pd.hDC);
  }
  (void)::DeleteDC(pd.hDC);
  if (pd.hDevMode != nullptr)
    (void)::GlobalFree(pd.hDevMode);
  if (pd.hDevNames != nullptr)
    (void)::GlobalFree(pd.hDevNames);
}

std::unique_ptr<CPortDialog> CWin32App::CreatePortDialog() {
  return std::make_unique<CWin32PortDlg>(m_hInstance, m_pFrame->Handle(), *m_platform.pPortList);
}

std::unique_ptr<CFolderDialog> CWin32App::CreateFolderDialog() {
  return std::make_unique<CWin32FileSettingDlg>(m_hInstance, m_pFrame->Handle());
}

void CWin32App::ShowError(std::string_view strCaption, std::string_view strText) {
  // A string_view need not end in a zero, which MessageBoxA requires, hence the copies.
  const std::string strCaptionZ(strCaption);
  const std::string strTextZ(strText);
  (void)::MessageBoxA(nullptr, strTextZ.c_str(), strCaptionZ.c_str(), MB_ICONERROR);
}

void CWin32App::OnLineStored(std::string_view) {
  // The frame exists before the worker starts and outlives it.
  if (m_pFrame)
    m_pFrame->PostLineStored();
}

void CWin32App::OnAcquisitionStatus(const CAcquisitionStatus& status) {
  // The frame exists before the worker starts and outlives it.
  if (m_pFrame)
    m_pFrame->PostAcquisitionStatus(status);
}

void CWin32App::ShowAppWarning(const std::string& strText) {
  (void)::MessageBoxA(m_pFrame->Handle(), strText.c_str(), kAppTitle, MB_ICONWARNING);
}

// Has no owner window, so it also works while no frame exists, unlike ShowAppWarning.
void CWin32App::ShowAppError(const std::string& strText) {
  (void)::MessageBoxA(nullptr, strText.c_str(), kAppTitle, MB_ICONERROR);
}
