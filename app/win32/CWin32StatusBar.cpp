#include "app/win32/CWin32StatusBar.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "app/win32/Win32Text.h"
#include "res/resource.h"

namespace {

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

bool CWin32StatusBar::Create(HWND hParent, HINSTANCE hInstance, UINT nId) {
  m_hInstance = hInstance;
  m_strIdle = LoadResourceString(hInstance, AFX_IDS_IDLEMESSAGE);
  m_hWnd =
      ::CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                        hParent, reinterpret_cast<HMENU>(UINT_PTR{nId}), hInstance, nullptr);
  if (m_hWnd == nullptr)
    return false;
  // The store's pane is drawn in the bar's font made bold.
  LOGFONTA font{};
  const auto hBarFont = reinterpret_cast<HGDIOBJ>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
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
                              CW_USEDEFAULT, CW_USEDEFAULT, hParent, nullptr, hInstance, nullptr);
  if (m_hTips == nullptr)
    return false;
  (void)::SendMessageA(m_hTips, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  // Each indicator's text must exist: the status bar takes every pane's text from it.
  for (const CIndicator& indicator : kIndicators) {
    if (LoadResourceString(hInstance, indicator.nId).empty())
      return false;
  }
  SetParts();
  ShowIdleMessage();
  UpdateIndicators();
  return true;
}

void CWin32StatusBar::Forget() {
  m_hWnd = nullptr;
  m_hTips = nullptr;
}

bool CWin32StatusBar::IsVisible() const {
  return m_hWnd != nullptr && ::IsWindowVisible(m_hWnd);
}

void CWin32StatusBar::SetVisible(bool bVisible) {
  if (m_hWnd != nullptr)
    (void)::ShowWindow(m_hWnd, bVisible ? SW_SHOW : SW_HIDE);
}

int CWin32StatusBar::Layout() {
  if (!IsVisible())
    return 0;
  // The bar places itself along its parent's bottom edge at WM_SIZE.
  (void)::SendMessageA(m_hWnd, WM_SIZE, 0, 0);
  RECT rcBar{};
  (void)::GetWindowRect(m_hWnd, &rcBar);
  SetParts();
  return rcBar.bottom - rcBar.top;
}

void CWin32StatusBar::SetMessageText(const std::string& strText) {
  if (m_hWnd != nullptr)
    (void)::SendMessageA(m_hWnd, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(strText.c_str()));
}

void CWin32StatusBar::ShowIdleMessage() {
  SetMessageText(m_strIdle);
}

void CWin32StatusBar::TakeUp(const CAcquisitionStatus& status) {
  m_panes.Show(status);
}

void CWin32StatusBar::ShowAcquisition(std::uint64_t nLinesStored) {
  if (m_panes.IsShown())
    m_panes.SetLinesStored(nLinesStored);
  SetParts();
}

void CWin32StatusBar::ShowCount(std::uint64_t nLinesStored) {
  if (!m_panes.IsShown() || !m_panes.Count().bVisible || m_hWnd == nullptr)
    return;
  const std::size_t nWas = m_panes.Count().strLead.size();
  m_panes.SetLinesStored(nLinesStored);
  const std::string& strText = m_panes.Count().strLead;
  // The count's pane is the last of the acquisition's; the bar is laid out again only when
  // the count's text grows.
  if (strText.size() != nWas) {
    SetParts();
    return;
  }
  (void)::SendMessageA(m_hWnd, SB_SETTEXTA, static_cast<WPARAM>(m_nFirstIndicator - 1),
                       reinterpret_cast<LPARAM>(strText.c_str()));
}

void CWin32StatusBar::SetParts() {
  if (m_hWnd == nullptr)
    return;
  // Each indicator pane is as wide as its text; the acquisition's panes as wide as theirs
  // where there is room, giving way together down to their states where there is not; the
  // message pane takes the rest.
  const HDC hDC = ::GetDC(m_hWnd);
  const HGDIOBJ hFont = reinterpret_cast<HGDIOBJ>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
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
  (void)::GetClientRect(m_hWnd, &rcBar);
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
  (void)::SendMessageA(m_hWnd, SB_SETPARTS, static_cast<WPARAM>(nParts),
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
      (void)::SendMessageA(m_hWnd, SB_SETTEXTA, nPart | SBT_OWNERDRAW, 0);
      // The bar repaints a part when its data changes; this one's data never does.
      RECT rcPart{};
      if (::SendMessageA(m_hWnd, SB_GETRECT, nPart, reinterpret_cast<LPARAM>(&rcPart)))
        (void)::InvalidateRect(m_hWnd, &rcPart, TRUE);
    } else {
      (void)::SendMessageA(m_hWnd, SB_SETTEXTA, nPart, reinterpret_cast<LPARAM>(strText.c_str()));
    }
  }
  if (hOld != nullptr)
    (void)::SelectObject(hDC, hOld);
  (void)::ReleaseDC(m_hWnd, hDC);
  SetTips(panes);
  m_nFirstIndicator = 1 + static_cast<int>(panes.size());
  m_nIndicatorState = ~0u;
  UpdateIndicators();
}

bool CWin32StatusBar::DrawItem(const DRAWITEMSTRUCT& item) const {
  if (m_hWnd == nullptr || item.hwndItem != m_hWnd)
    return false;
  if (static_cast<int>(item.itemID) != m_nStorePart)
    return true;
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
  return true;
}

void CWin32StatusBar::SetTips(const std::vector<const CPaneText*>& panes) {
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
    add.hwnd = m_hWnd;
    add.uId = 1 + i;
    (void)::SendMessageA(m_hWnd, SB_GETRECT, add.uId, reinterpret_cast<LPARAM>(&add.rect));
    add.lpszText = const_cast<char*>(panes[i]->strTip.c_str());  // copied by the control
    (void)::SendMessageA(m_hTips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&add));
  }
}

void CWin32StatusBar::UpdateIndicators() {
  if (m_hWnd == nullptr)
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
    (void)::SendMessageA(m_hWnd, SB_SETTEXTA, static_cast<WPARAM>(m_nFirstIndicator + i),
                         reinterpret_cast<LPARAM>(strText.c_str()));
  }
}

std::vector<std::string> CWin32StatusBar::Texts() const {
  std::vector<std::string> texts;
  if (m_hWnd == nullptr)
    return texts;
  const int nParts = static_cast<int>(::SendMessageA(m_hWnd, SB_GETPARTS, 0, 0));
  for (int i = 0; i < nParts; ++i) {
    if (i == m_nStorePart) {
      texts.push_back(m_strStoreText);
      continue;
    }
    const auto nLength = LOWORD(::SendMessageA(m_hWnd, SB_GETTEXTLENGTHA, i, 0));
    std::string strText(nLength + 1u, '\0');
    (void)::SendMessageA(m_hWnd, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(strText.data()));
    strText.resize(nLength);
    texts.push_back(std::move(strText));
  }
  return texts;
}

bool CWin32StatusBar::IsPartOwnerDrawn(int nPart) const {
  if (m_hWnd == nullptr)
    return false;
  const auto nResult = ::SendMessageA(m_hWnd, SB_GETTEXTLENGTHA, nPart, 0);
  return (HIWORD(nResult) & SBT_OWNERDRAW) != 0;
}

std::vector<std::string> CWin32StatusBar::Tips() const {
  std::vector<std::string> tips;
  if (m_hWnd == nullptr || m_hTips == nullptr)
    return tips;
  tips.resize(static_cast<std::size_t>(::SendMessageA(m_hWnd, SB_GETPARTS, 0, 0)));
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
    (void)::SendMessageA(m_hWnd, SB_GETRECT, tool.uId, reinterpret_cast<LPARAM>(&rcPart));
    if (::EqualRect(&rcPart, &tool.rect))
      tips[tool.uId] = szText;
  }
  return tips;
}
