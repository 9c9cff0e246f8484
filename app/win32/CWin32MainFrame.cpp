#include "app/win32/CWin32MainFrame.h"

#include <commctrl.h>

#include <algorithm>
#include <string_view>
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
// Room beside a pane's text, and the least width of the message pane.
constexpr int kPanePadding = 12;
constexpr int kMinMessageWidth = 60;
// What stands for the part of a path left out; in the system's code page.
constexpr std::string_view kEllipsis = "...";
// A failure to store is the one thing in the bar that needs action: it stands out.
constexpr COLORREF kStoreColour = RGB(0xb0, 0x00, 0x20);
// Wide enough for a reason and a path on lines of their own.
constexpr int kMaxTipWidth = 600;
// The bar's own texts start this far inside a part's border.
constexpr int kPartTextIndent = 3;

// The indicator panes, left to right after the message and acquisition panes, with the key
// whose toggle state each shows.
struct CIndicator {
  UINT nId;
  int nVirtualKey;
};
constexpr CIndicator kIndicators[] = {
    {ID_INDICATOR_KANA, VK_KANA},
    {ID_INDICATOR_CAPS, VK_CAPITAL},
    {ID_INDICATOR_NUM, VK_NUMLOCK},
    {ID_INDICATOR_SCRL, VK_SCROLL},
};
constexpr int kIndicatorCount = 4;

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
  m_strIdle = LoadResourceString(hInstance, AFX_IDS_IDLEMESSAGE);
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
    m_panes.Show(status);
    m_lineNotices.EventShown(status.nStored, nAnnounced);
  }
  if (!events.empty()) {
    ShowLinesStored();
    SetStatusParts();
    // The lines shown may now come from another file.
    (void)::InvalidateRect(m_view.Handle(), nullptr, TRUE);
  }
}

void CWin32MainFrame::ShowLinesStored() {
  if (!m_panes.IsShown())
    return;
  m_panes.SetLinesStored(m_lineNotices.LinesStored());
}

std::vector<std::string> CWin32MainFrame::StatusTexts() const {
  std::vector<std::string> texts;
  if (m_hStatusBar == nullptr)
    return texts;
  const int nParts = static_cast<int>(::SendMessageA(m_hStatusBar, SB_GETPARTS, 0, 0));
  for (int i = 0; i < nParts; ++i) {
    if (i == m_nStorePart) {
      texts.push_back(m_strStoreText);
      continue;
    }
    const auto nLength = LOWORD(::SendMessageA(m_hStatusBar, SB_GETTEXTLENGTHA, i, 0));
    std::string strText(nLength + 1u, '\0');
    (void)::SendMessageA(m_hStatusBar, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(strText.data()));
    strText.resize(nLength);
    texts.push_back(std::move(strText));
  }
  return texts;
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
      SetMessageText(m_strIdle);
      return 0;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kIndicatorTimer) {
        UpdateIndicators();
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
      if (pItem == nullptr || pItem->hwndItem != m_hStatusBar || m_hStatusBar == nullptr)
        return ::DefWindowProcA(m_hWnd, nMsg, wParam, lParam);
      DrawStorePart(*pItem);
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
      m_hStatusBar = nullptr;
      m_hTips = nullptr;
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
  if (!m_view.Create(m_hWnd, m_hInstance))
    return false;
  m_hStatusBar = ::CreateWindowExA(
      0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, m_hWnd,
      reinterpret_cast<HMENU>(UINT_PTR{ID_VIEW_STATUS_BAR}), m_hInstance, nullptr);
  if (m_hStatusBar == nullptr)
    return false;
  // The store's pane is drawn in the bar's font made bold.
  LOGFONTA font{};
  const auto hBarFont = reinterpret_cast<HGDIOBJ>(::SendMessageA(m_hStatusBar, WM_GETFONT, 0, 0));
  if (::GetObjectA(hBarFont != nullptr ? hBarFont : ::GetStockObject(DEFAULT_GUI_FONT),
                   sizeof(font), &font) == 0) {
    return false;
  }
  font.lfWeight = FW_BOLD;
  m_pStoreFont.reset(::CreateFontIndirectA(&font));
  if (!m_pStoreFont)
    return false;
  m_hTips = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, m_hInstance, nullptr);
  if (m_hTips == nullptr)
    return false;
  (void)::SendMessageA(m_hTips, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  // Each indicator's text must exist: the status bar takes every pane's text from it.
  for (const CIndicator& indicator : kIndicators) {
    if (LoadResourceString(m_hInstance, indicator.nId).empty())
      return false;
  }
  SetStatusParts();
  SetMessageText(m_strIdle);
  UpdateIndicators();
  (void)::SetTimer(m_hWnd, kIndicatorTimer, kIndicatorPeriod, nullptr);
  return true;
}

void CWin32MainFrame::SetStatusParts() {
  // Each indicator pane is as wide as its text; the acquisition's panes as wide as theirs
  // where there is room, giving way together down to their states where there is not; the
  // message pane takes the rest.
  const HDC hDC = ::GetDC(m_hStatusBar);
  const HGDIOBJ hFont = reinterpret_cast<HGDIOBJ>(::SendMessageA(m_hStatusBar, WM_GETFONT, 0, 0));
  const HGDIOBJ hOld = hFont != nullptr ? ::SelectObject(hDC, hFont) : nullptr;
  const auto measure = [hDC](std::string_view strText) {
    SIZE size{};
    (void)::GetTextExtentPoint32A(hDC, strText.data(), static_cast<int>(strText.size()), &size);
    return static_cast<int>(size.cx);
  };
  const HFONT hStoreFont = m_pStoreFont.get();
  const auto measureStore = [hDC, hStoreFont, &measure](std::string_view strText) {
    const HGDIOBJ hWas = ::SelectObject(hDC, hStoreFont);
    const int nWidth = measure(strText);
    (void)::SelectObject(hDC, hWas);
    return nWidth;
  };
  const auto measureOf = [&](const CPaneText* pPane) -> std::function<int(std::string_view)> {
    if (pPane == &m_panes.Store())
      return measureStore;
    return measure;
  };
  RECT rcBar{};
  (void)::GetClientRect(m_hStatusBar, &rcBar);
  int nRight = rcBar.right - ::GetSystemMetrics(SM_CXVSCROLL);  // room for the size grip

  int nIndicatorWidths[kIndicatorCount] = {};
  for (int i = 0; i < kIndicatorCount; ++i)
    nIndicatorWidths[i] =
        measure(LoadResourceString(m_hInstance, kIndicators[i].nId)) + kPanePadding;

  std::vector<const CPaneText*> panes;
  if (m_panes.IsShown()) {
    for (const CPaneText* pPane :
         {&m_panes.Store(), &m_panes.Port(), &m_panes.File(), &m_panes.Count()}) {
      if (pPane->bVisible)
        panes.push_back(pPane);
    }
  }
  std::vector<int> wanted;
  std::vector<int> least;
  for (const CPaneText* pPane : panes) {
    const auto measurePane = measureOf(pPane);
    wanted.push_back(measurePane(pPane->Whole()) + kPanePadding);
    least.push_back(std::min(wanted.back(),
                             measurePane(pPane->State() + std::string(kEllipsis)) + kPanePadding));
  }
  int nIndicators = 0;
  for (const int nWidth : nIndicatorWidths)
    nIndicators += nWidth;
  const int nRoom = std::max(nRight - nIndicators - kMinMessageWidth, 0);
  const std::vector<int> widths = ShareWidths(wanted, least, nRoom);

  const int nParts = 1 + static_cast<int>(panes.size()) + kIndicatorCount;
  std::vector<int> rights(static_cast<std::size_t>(nParts));
  rights[static_cast<std::size_t>(nParts - 1)] = -1;
  for (int i = kIndicatorCount - 1; i >= 0; --i) {
    const int nPart = 1 + static_cast<int>(panes.size()) + i;
    if (nPart != nParts - 1)
      rights[static_cast<std::size_t>(nPart)] = nRight;
    nRight -= nIndicatorWidths[i];
  }
  for (int i = static_cast<int>(panes.size()) - 1; i >= 0; --i) {
    rights[static_cast<std::size_t>(1 + i)] = nRight;
    nRight -= widths[static_cast<std::size_t>(i)];
  }
  rights[0] = std::max(nRight, 0);
  (void)::SendMessageA(m_hStatusBar, SB_SETPARTS, static_cast<WPARAM>(nParts),
                       reinterpret_cast<LPARAM>(rights.data()));
  m_nStorePart = -1;
  for (std::size_t i = 0; i < panes.size(); ++i) {
    std::string strText =
        FitPane(*panes[i], widths[i] - kPanePadding, measureOf(panes[i]), kEllipsis);
    const auto nPart = static_cast<WPARAM>(1 + i);
    if (panes[i] == &m_panes.Store()) {
      // Drawn at WM_DRAWITEM from this copy; the bar keeps only the part's state.
      m_nStorePart = static_cast<int>(nPart);
      m_strStoreText = std::move(strText);
      (void)::SendMessageA(m_hStatusBar, SB_SETTEXTA, nPart | SBT_OWNERDRAW, 0);
      // The bar repaints a part when its data changes; this one's data never does.
      RECT rcPart{};
      if (::SendMessageA(m_hStatusBar, SB_GETRECT, nPart, reinterpret_cast<LPARAM>(&rcPart)))
        (void)::InvalidateRect(m_hStatusBar, &rcPart, TRUE);
    } else {
      (void)::SendMessageA(m_hStatusBar, SB_SETTEXTA, nPart,
                           reinterpret_cast<LPARAM>(strText.c_str()));
    }
  }
  if (hOld != nullptr)
    (void)::SelectObject(hDC, hOld);
  (void)::ReleaseDC(m_hStatusBar, hDC);
  SetTips(panes);
  m_nFirstIndicator = 1 + static_cast<int>(panes.size());
  m_nIndicatorState = ~0u;
  UpdateIndicators();
}

void CWin32MainFrame::DrawStorePart(const DRAWITEMSTRUCT& item) {
  if (static_cast<int>(item.itemID) != m_nStorePart)
    return;
  // Where the bar puts its own texts, inside the border it has drawn already.
  RECT rc = item.rcItem;
  rc.left += kPartTextIndent;
  const HGDIOBJ hOldFont = ::SelectObject(item.hDC, m_pStoreFont.get());
  const COLORREF nOldColour = ::SetTextColor(item.hDC, kStoreColour);
  const int nOldMode = ::SetBkMode(item.hDC, TRANSPARENT);
  (void)::DrawTextA(item.hDC, m_strStoreText.c_str(), static_cast<int>(m_strStoreText.size()), &rc,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  (void)::SetBkMode(item.hDC, nOldMode);
  (void)::SetTextColor(item.hDC, nOldColour);
  (void)::SelectObject(item.hDC, hOldFont);
}

void CWin32MainFrame::SetTips(const std::vector<const CPaneText*>& panes) {
  if (m_hTips == nullptr)
    return;
  // Made anew with the parts: their places change with the window's width and the texts.
  char szText[1024] = {};  // where the enumeration copies a tool's text
  TTTOOLINFOA tool{};
  tool.cbSize = sizeof(tool);
  tool.lpszText = szText;
  while (::SendMessageA(m_hTips, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&tool)))
    (void)::SendMessageA(m_hTips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  for (std::size_t i = 0; i < panes.size(); ++i) {
    if (panes[i]->strTip.empty())
      continue;
    TTTOOLINFOA add{};
    add.cbSize = sizeof(add);
    add.uFlags = TTF_SUBCLASS;
    add.hwnd = m_hStatusBar;
    add.uId = 1 + i;
    (void)::SendMessageA(m_hStatusBar, SB_GETRECT, add.uId, reinterpret_cast<LPARAM>(&add.rect));
    add.lpszText = const_cast<char*>(panes[i]->strTip.c_str());  // copied by the control
    (void)::SendMessageA(m_hTips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&add));
  }
}

bool CWin32MainFrame::IsPartOwnerDrawn(int nPart) const {
  if (m_hStatusBar == nullptr)
    return false;
  const auto nResult = ::SendMessageA(m_hStatusBar, SB_GETTEXTLENGTHA, nPart, 0);
  return (HIWORD(nResult) & SBT_OWNERDRAW) != 0;
}

std::vector<std::string> CWin32MainFrame::StatusTips() const {
  std::vector<std::string> tips;
  if (m_hStatusBar == nullptr || m_hTips == nullptr)
    return tips;
  tips.resize(static_cast<std::size_t>(::SendMessageA(m_hStatusBar, SB_GETPARTS, 0, 0)));
  const auto nTools = static_cast<UINT>(::SendMessageA(m_hTips, TTM_GETTOOLCOUNT, 0, 0));
  for (UINT i = 0; i < nTools; ++i) {
    char szText[1024] = {};
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof(tool);
    tool.lpszText = szText;
    if (!::SendMessageA(m_hTips, TTM_ENUMTOOLSA, i, reinterpret_cast<LPARAM>(&tool)) ||
        tool.uId >= tips.size()) {
      continue;
    }
    RECT rcPart{};
    (void)::SendMessageA(m_hStatusBar, SB_GETRECT, tool.uId, reinterpret_cast<LPARAM>(&rcPart));
    if (::EqualRect(&rcPart, &tool.rect))
      tips[tool.uId] = szText;
  }
  return tips;
}

void CWin32MainFrame::OnSize() {
  RECT rcClient{};
  (void)::GetClientRect(m_hWnd, &rcClient);
  int nBarHeight = 0;
  if (m_hStatusBar != nullptr && ::IsWindowVisible(m_hStatusBar)) {
    (void)::SendMessageA(m_hStatusBar, WM_SIZE, 0, 0);
    RECT rcBar{};
    (void)::GetWindowRect(m_hStatusBar, &rcBar);
    nBarHeight = rcBar.bottom - rcBar.top;
    SetStatusParts();
  }
  if (m_view.Handle() != nullptr) {
    (void)::MoveWindow(m_view.Handle(), 0, 0, rcClient.right,
                       rcClient.bottom > nBarHeight ? rcClient.bottom - nBarHeight : 0, TRUE);
  }
}

void CWin32MainFrame::OnMenuSelect(UINT nId, UINT nFlags, HMENU hMenu) {
  if (nFlags == 0xFFFF && hMenu == nullptr) {
    SetMessageText(m_strIdle);  // the menu closed
  } else if ((nFlags & (MF_POPUP | MF_SEPARATOR)) != 0) {
    SetMessageText("");
  } else {
    SetMessageText(FirstLine(LoadResourceString(m_hInstance, nId)));
  }
}

void CWin32MainFrame::OnInitMenuPopup(HMENU hMenu) {
  const bool bVisible = m_hStatusBar != nullptr && ::IsWindowVisible(m_hStatusBar);
  (void)::CheckMenuItem(hMenu, ID_VIEW_STATUS_BAR,
                        MF_BYCOMMAND | (bVisible ? MF_CHECKED : MF_UNCHECKED));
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
  if (!m_panes.IsShown() || !m_panes.Count().bVisible || m_hStatusBar == nullptr)
    return;
  const std::size_t nWas = m_panes.Count().strLead.size();
  ShowLinesStored();
  const std::string& strText = m_panes.Count().strLead;
  // The count's pane is the last of the acquisition's; the bar is laid out again only when
  // the count's text grows.
  if (strText.size() != nWas) {
    SetStatusParts();
    return;
  }
  (void)::SendMessageA(m_hStatusBar, SB_SETTEXTA, static_cast<WPARAM>(m_nFirstIndicator - 1),
                       reinterpret_cast<LPARAM>(strText.c_str()));
}

void CWin32MainFrame::ToggleStatusBar() {
  if (m_hStatusBar == nullptr)
    return;
  (void)::ShowWindow(m_hStatusBar, ::IsWindowVisible(m_hStatusBar) ? SW_HIDE : SW_SHOW);
  OnSize();
}

void CWin32MainFrame::UpdateIndicators() {
  if (m_hStatusBar == nullptr)
    return;
  unsigned nState = 0;
  for (int i = 0; i < kIndicatorCount; ++i) {
    if ((::GetKeyState(kIndicators[i].nVirtualKey) & 1) != 0)
      nState |= 1u << i;
  }
  if (nState == m_nIndicatorState)
    return;
  m_nIndicatorState = nState;
  for (int i = 0; i < kIndicatorCount; ++i) {
    const std::string strText =
        (nState & (1u << i)) != 0 ? LoadResourceString(m_hInstance, kIndicators[i].nId) : "";
    (void)::SendMessageA(m_hStatusBar, SB_SETTEXTA, static_cast<WPARAM>(m_nFirstIndicator + i),
                         reinterpret_cast<LPARAM>(strText.c_str()));
  }
}

void CWin32MainFrame::SetMessageText(const std::string& strText) {
  if (m_hStatusBar != nullptr)
    (void)::SendMessageA(m_hStatusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(strText.c_str()));
}
