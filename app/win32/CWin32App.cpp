#include "app/win32/CWin32App.h"

#include <commdlg.h>

#include <algorithm>
#include <utility>

#include "app/StatusText.h"
#include "app/win32/CWin32FileSettingDlg.h"
#include "app/win32/CWin32PortDlg.h"
#include "res/resource.h"

namespace {

constexpr const char* kTitle = "TallyScribe";
// Where the framework's own entries live (the recent-file list); the program's settings are
// in the INI file.
constexpr const char* kRecentFileKey =
    "Software\\Local AppWizard-Generated Applications\\TallyScribe\\Recent File List";
constexpr std::size_t kRecentFileCount = 4;
constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 700;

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

CWin32App::CWin32App(HINSTANCE hInstance, CPlatform& platform, const CRunOptions& options)
    : m_hInstance(hInstance),
      m_platform(platform),
      m_options(options),
      m_core(platform, m_options, *this) {}

CWin32App::~CWin32App() {
  m_core.CloseDocument();
}

bool CWin32App::InitInstance() {
  LoadRecentFileList();
  std::string strWhy;
  if (!m_core.PrepareSettings(strWhy))
    return Fail(strWhy);
  if (!m_core.LoadSettings())
    return Fail("the settings could not be loaded");

  m_hAccel = ::LoadAcceleratorsA(m_hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME));
  if (!CWin32MainFrame::Register(m_hInstance))
    return Fail("the window classes could not be registered");
  m_pFrame = std::make_unique<CWin32MainFrame>(
      m_core.Document(), [this](UINT nId) { OnCommand(nId); }, [this] { OnClose(); });
  if (!m_pFrame->Create(m_hInstance))
    return Fail("the main window could not be created");

  if (m_options.strFile.empty()) {
    if (!m_core.StartDocument(strWhy))
      return Fail(strWhy);
  } else if (!OpenDocumentFile(m_options.strFile, strWhy)) {
    return Fail(strWhy);
  }
  m_pFrame->ShowPlaced(kFrameWidth, kFrameHeight);
  ShowLoadNotes();
  return true;
}

void CWin32App::ShowLoadNotes() {
  // A value the settings refused (too long, beyond the code page) is told, or the window would
  // log elsewhere, or not at all, without a word.
  std::string strText;
  for (const std::string& strNote : m_core.Settings().GetLoadNotes())
    strText += (strText.empty() ? "" : "\n") + strNote;
  if (!strText.empty())
    (void)::MessageBoxA(m_pFrame->Handle(), strText.c_str(), kTitle, MB_ICONWARNING);
}

int CWin32App::Run() {
  MSG msg;
  BOOL bResult;
  while ((bResult = ::GetMessageA(&msg, nullptr, 0, 0)) != 0) {
    if (bResult == -1)
      return 1;
    const HWND hFrame = m_pFrame ? m_pFrame->Handle() : nullptr;
    if (hFrame != nullptr && m_hAccel != nullptr &&
        ::TranslateAcceleratorA(hFrame, m_hAccel, &msg)) {
      continue;
    }
    (void)::TranslateMessage(&msg);
    (void)::DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void CWin32App::OnCommand(UINT nId) {
  switch (nId) {
    case ID_APP_ABOUT:
      OnAppAbout();
      break;
    case ID_SETTINGS_PORT:
      m_core.OnSettingsPort(*this);
      break;
    case ID_SETTINGS_FOLDER:
      m_core.OnSettingsFolder(*this);
      break;
    case ID_FILE_NEW: {
      // With a running worker the document takes the settings again; no second worker.
      std::string strWhy;
      (void)m_core.StartDocument(strWhy);
      break;
    }
    case ID_FILE_OPEN:
      OnFileOpen();
      break;
    case ID_FILE_PRINT:
      OnFilePrint();
      break;
    case ID_APP_EXIT:
      (void)::SendMessageA(m_pFrame->Handle(), WM_CLOSE, 0, 0);
      break;
    default:
      // Save writes nothing (the document has nothing to save, and writing would empty the
      // file it names); the edit keys and pane switching have no handler.
      break;
  }
}

void CWin32App::OnClose() {
  // Settings saved, worker stopped, port closed, before the window goes.
  m_core.CloseDocument();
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
  ofn.lpstrFilter = "All Files (*.*)\0*.*\0";
  ofn.lpstrFile = szPath;
  ofn.nMaxFile = sizeof(szPath);
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameA(&ofn))
    return;
  std::string strWhy;
  if (!OpenDocumentFile(szPath, strWhy))
    (void)::MessageBoxA(m_pFrame->Handle(), strWhy.c_str(), kTitle, MB_ICONWARNING);
}

bool CWin32App::OpenDocumentFile(const std::string& strPath, std::string& strWhy) {
  // The file must be readable; nothing is read from it.
  const HANDLE hFile = ::CreateFileA(strPath.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    strWhy = "cannot open " + strPath + " (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  (void)::CloseHandle(hFile);
  m_core.Document().SetPathName(strPath);
  AddToRecentFileList(strPath);
  return true;
}

void CWin32App::OnFilePrint() {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof(pd);
  pd.hwndOwner = m_pFrame->Handle();
  pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
  if (!::PrintDlgA(&pd))
    return;  // cancelled, or no printer
  DOCINFOA info{};
  info.cbSize = sizeof(info);
  info.lpszDocName = kTitle;
  // One page, drawn as the view draws the screen.
  if (::StartDocA(pd.hDC, &info) > 0) {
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

void CWin32App::LoadRecentFileList() {
  m_recentFiles.clear();
  HKEY hKey = nullptr;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kRecentFileKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
    return;
  for (std::size_t i = 0; i < kRecentFileCount; ++i) {
    const std::string strName = "File" + std::to_string(i + 1);
    char szPath[MAX_PATH + 1] = {};
    DWORD nSize = sizeof(szPath) - 1;
    DWORD nType = 0;
    if (::RegQueryValueExA(hKey, strName.c_str(), nullptr, &nType, reinterpret_cast<BYTE*>(szPath),
                           &nSize) == ERROR_SUCCESS &&
        nType == REG_SZ && szPath[0] != '\0') {
      m_recentFiles.emplace_back(szPath);
    }
  }
  (void)::RegCloseKey(hKey);
}

void CWin32App::AddToRecentFileList(const std::string& strPath) {
  std::erase_if(m_recentFiles, [&](const std::string& strEntry) {
    return ::lstrcmpiA(strEntry.c_str(), strPath.c_str()) == 0;
  });
  m_recentFiles.insert(m_recentFiles.begin(), strPath);
  if (m_recentFiles.size() > kRecentFileCount)
    m_recentFiles.resize(kRecentFileCount);
  HKEY hKey = nullptr;
  if (::RegCreateKeyExA(HKEY_CURRENT_USER, kRecentFileKey, 0, nullptr, 0, KEY_WRITE, nullptr, &hKey,
                        nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (std::size_t i = 0; i < kRecentFileCount; ++i) {
    const std::string strName = "File" + std::to_string(i + 1);
    if (i < m_recentFiles.size()) {
      const std::string& strEntry = m_recentFiles[i];
      (void)::RegSetValueExA(hKey, strName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(strEntry.c_str()),
                             static_cast<DWORD>(strEntry.size() + 1));
    } else {
      (void)::RegDeleteValueA(hKey, strName.c_str());
    }
  }
  (void)::RegCloseKey(hKey);
}

bool CWin32App::Fail(std::string strWhy) {
  m_strStartError = std::move(strWhy);
  return false;
}

std::unique_ptr<CPortDialog> CWin32App::CreatePortDialog() {
  return std::make_unique<CWin32PortDlg>(m_hInstance, m_pFrame->Handle(), *m_platform.pPortList);
}

std::unique_ptr<CFolderDialog> CWin32App::CreateFolderDialog() {
  return std::make_unique<CWin32FileSettingDlg>(m_hInstance, m_pFrame->Handle());
}

void CWin32App::ShowError(std::string_view strCaption, std::string_view strText) {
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
  std::string strText = DescribeStatus(status);
  if (m_pFrame && !strText.empty())
    m_pFrame->PostAcquisitionText(std::move(strText));
}

void CWin32App::OnSaveFailed() {
  // Which file and why, so that the user can mend it.
  const std::string strText = "It was not possible to save the configuration information.\n" +
                              m_core.Settings().GetIniPath() + ": " +
                              m_core.Settings().GetSaveError();
  (void)::MessageBoxA(nullptr, strText.c_str(), kTitle, MB_ICONERROR);
}
