#include "app/win32/CWin32MainFrame.h"

#include <utility>

#include "app/FramePlacement.h"
#include "app/win32/Win32Text.h"
#include "res/resource.h"

namespace {

constexpr UINT_PTR kIndicatorTimer = 1;
constexpr UINT kIndicatorPeriod = 250;  // ms: the lock keys are polled, as MFC's idle time does
constexpr UINT_PTR kLineTimer = 2;      // the burst's repaint (CLineStoredNotices::kBurstDelayMs)
// The count's pane follows the lines at most this often: each new text repaints the whole
// status bar, which under Wine cost as much as the view's own rows at the line rate. A count
// that a burst moves is read after the burst anyway; a line after a quiet spell shows at once.
constexpr UINT_PTR kCountTimer = 3;
constexpr ULONGLONG kCountPeriod = 500;  // ms

}  // namespace

bool CWin32MainFrame::Register(HINSTANCE hInstance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CWin32MainFrame::WndProc;
  wc.hInstance = hInstance;
  wc.hIcon = ::LoadIconA(hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME));
  wc.hIconSm = static_cast<HICON>(::LoadImageA(hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME),
                                               IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  return ::RegisterClassExA(&wc) != 0 && CWin32View::Register(hInstance);
}

CWin32MainFrame::CWin32MainFrame(const CLineSource& source, std::function<void(UINT)> onCommand,
                                 std::function<void()> onClose)
    : m_view(source), m_onCommand(std::move(onCommand)), m_onClose(std::move(onClose)) {}

CWin32MainFrame::~CWin32MainFrame() {
  if (m_hWnd != nullptr)
    (void)::DestroyWindow(m_hWnd);
}

bool CWin32MainFrame::Create(HINSTANCE hInstance) {
  m_hInstance = hInstance;
  // The title is the document string's first substring: never a document's name.
  const std::string strTitle = FirstLine(LoadResourceString(hInstance, IDR_MAINFRAME));
  const HMENU hMenu = ::LoadMenuA(hInstance, MAKEINTRESOURCEA(IDR_MAINFRAME));
  m_hWnd = ::CreateWindowExA(0, kClassName, strTitle.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, hMenu, hInstance,
                             this);
  if (m_hWnd == nullptr && hMenu != nullptr)
    (void)::DestroyMenu(hMenu);
  return m_hWnd != nullptr;
}

void CWin32MainFrame::ShowPlaced(int nWidth, int nHeight) {
  // nWidth by nHeight where the work area holds it, else fitted into it; centred either way,
  // so that title, menus and status bar stay on the screen.
  RECT rcWork{};
  if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcWork, 0))
    (void)::GetWindowRect(::GetDesktopWindow(), &rcWork);
  const CScreenRect placed = PlaceFrame(
      nWidth, nHeight,
      CScreenRect{rcWork.left, rcWork.top, rcWork.right - rcWork.left, rcWork.bottom - rcWork.top});
  // In screen coordinates, as the work area is: a window placement would take them as
  // relative to the work area and push the frame down by a taskbar at the top a second time.
  (void)::SetWindowPos(m_hWnd, nullptr, placed.x, placed.y, placed.cx, placed.cy,
                       SWP_NOZORDER | SWP_NOACTIVATE);
  (void)::ShowWindow(m_hWnd, SW_SHOW);
  (void)::UpdateWindow(m_hWnd);
}

void CWin32MainFrame::PostLineStored() {
  if (!m_lineNotices.Announce())
    return;
  const HWND hWnd = m_hPostTarget.load();
  if (hWnd == nullptr || !::PostMessageA(hWnd, WM_LINE_STORED, 0, 0))
    m_lineNotices.NoticeTaken();
}

void CWin32MainFrame::PostAcquisitionStatus(const CAcquisitionStatus& status) {
  bool bFirst = false;
  {
    std::lock_guard lock(m_mxAcquisition);
    bFirst = m_pendingEvents.empty();
    m_pendingEvents.emplace_back(status, m_lineNotices.AnnouncedSoFar());
  }
  // One message takes up every event that waits.
  const HWND hWnd = m_hPostTarget.load();
  if (bFirst && hWnd != nullptr)
    (void)::PostMessageA(hWnd, kMsgAcquisition, 0, 0);
}

void CWin32MainFrame::OnAcquisitionStatus() {
  std::vector<std::pair<CAcquisitionStatus, std::uint64_t>> events;
  {
    std::lock_guard lock(m_mxAcquisition);
    events.swap(m_pendingEvents);
  }
  for (const auto& [status, nAnnounced] : events) {
    m_statusBar.TakeUp(status);
    m_lineNotices.EventShown(status.nStored, nAnnounced);
  }
  if (!events.empty()) {
    m_statusBar.ShowAcquisition(m_lineNotices.LinesStored());
    // The lines shown may now come from another file.
    (void)::InvalidateRect(m_view.Handle(), nullptr, TRUE);
  }
}

LRESULT CALLBACK CWin32MainFrame::WndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  if (nMsg == WM_NCCREATE) {
    auto* pCreate = reinterpret_cast<CREATESTRUCTA*>(lParam);
    auto* pFrame = static_cast<CWin32MainFrame*>(pCreate->lpCreateParams);
    pFrame->m_hWnd = hWnd;
    pFrame->m_hPostTarget = hWnd;
    ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pFrame));
  }
  auto* pFrame = reinterpret_cast<CWin32MainFrame*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (pFrame == nullptr)
    return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
  return pFrame->OnMessage(nMsg, wParam, lParam);
}

LRESULT CWin32MainFrame::OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) {
  switch (nMsg) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_SIZE:
      OnSize();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == ID_VIEW_STATUS_BAR)
        ToggleStatusBar();
      else if (m_onCommand)
        m_onCommand(LOWORD(wParam));
      return 0;
    case WM_MENUSELECT:
      OnMenuSelect(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
      return 0;
    case WM_EXITMENULOOP:
      m_statusBar.ShowIdleMessage();
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kIndicatorTimer) {
        m_statusBar.UpdateIndicators();
      } else if (wParam == kLineTimer) {
        (void)::KillTimer(m_hWnd, kLineTimer);
        RepaintForLines();
      } else if (wParam == kCountTimer) {
        (void)::KillTimer(m_hWnd, kCountTimer);
        m_bCountDue = false;
        ShowCount();
      }
      return 0;
    case WM_LINE_STORED:
      OnLineStored();
      return 0;
    case WM_DRAWITEM: {
      const auto* pItem = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (pItem == nullptr || !m_statusBar.DrawItem(*pItem))
        return ::DefWindowProcA(m_hWnd, nMsg, wParam, lParam);
      return TRUE;
    }
    case WM_CLOSE:
      if (m_onClose)
        m_onClose();
      (void)::DestroyWindow(m_hWnd);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing to ask: the settings are saved at the end
    case WM_ENDSESSION:
      // The session ends: the process goes without a WM_CLOSE, so the document is closed as
      // Quit closes it (settings saved, worker stopped) before this returns.
      if (wParam != FALSE && m_onClose) {
        m_onClose();
        m_onClose = nullptr;
      }
      return 0;
    case WM_DESTROY:
      (void)::KillTimer(m_hWnd, kIndicatorTimer);
      (void)::KillTimer(m_hWnd, kLineTimer);
      (void)::KillTimer(m_hWnd, kCountTimer);
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      m_hPostTarget = nullptr;
      ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
      m_hWnd = nullptr;
      m_statusBar.Forget();
      return 0;
    default:
      if (nMsg == kMsgAcquisition) {
        OnAcquisitionStatus();
        return 0;
      }
      return ::DefWindowProcA(m_hWnd, nMsg, wParam, lParam);
  }
}

bool CWin32MainFrame::OnCreate() {
  if (!m_view.Create(m_hWnd, m_hInstance) ||
      !m_statusBar.Create(m_hWnd, m_hInstance, ID_VIEW_STATUS_BAR)) {
    return false;
  }
  (void)::SetTimer(m_hWnd, kIndicatorTimer, kIndicatorPeriod, nullptr);
  return true;
}

void CWin32MainFrame::OnSize() {
  RECT rcClient{};
  (void)::GetClientRect(m_hWnd, &rcClient);
  const int nBarHeight = m_statusBar.Layout();
  if (m_view.Handle() != nullptr) {
    (void)::MoveWindow(m_view.Handle(), 0, 0, rcClient.right,
                       rcClient.bottom > nBarHeight ? rcClient.bottom - nBarHeight : 0, TRUE);
  }
}

void CWin32MainFrame::OnMenuSelect(UINT nId, UINT nFlags, HMENU hMenu) {
  if (nFlags == 0xFFFF && hMenu == nullptr) {
    m_statusBar.ShowIdleMessage();  // the menu closed
  } else if ((nFlags & (MF_POPUP | MF_SEPARATOR)) != 0) {
    m_statusBar.SetMessageText("");
  } else {
    m_statusBar.SetMessageText(FirstLine(LoadResourceString(m_hInstance, nId)));
  }
}

void CWin32MainFrame::OnInitMenuPopup(HMENU hMenu) {
  (void)::CheckMenuItem(hMenu, ID_VIEW_STATUS_BAR,
                        MF_BYCOMMAND | (m_statusBar.IsVisible() ? MF_CHECKED : MF_UNCHECKED));
}

void CWin32MainFrame::OnLineStored() {
  // The notice stays pending until the repaint: the rest of the worker's pass rides on it
  // without a message per line.
  if (::SetTimer(m_hWnd, kLineTimer, CLineStoredNotices::kBurstDelayMs, nullptr) == 0)
    RepaintForLines();
}

void CWin32MainFrame::RepaintForLines() {
  m_lineNotices.NoticeTaken();
  m_view.LinesStored();
  if (m_bCountDue)
    return;  // the count's timer shows these lines too
  const ULONGLONG nSince = ::GetTickCount64() - m_nCountShownAt;
  if (nSince < kCountPeriod &&
      ::SetTimer(m_hWnd, kCountTimer, static_cast<UINT>(kCountPeriod - nSince), nullptr) != 0) {
    m_bCountDue = true;
    return;
  }
  ShowCount();
}

void CWin32MainFrame::ShowCount() {
  m_nCountShownAt = ::GetTickCount64();
  m_statusBar.ShowCount(m_lineNotices.LinesStored());
}

void CWin32MainFrame::ToggleStatusBar() {
  m_statusBar.SetVisible(!m_statusBar.IsVisible());
  OnSize();
}
