#include "app/win32/CWin32View.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/CLineSource.h"
#include "app/ViewRows.h"
#include "logstore/LogLine.h"

namespace {

// Owns a GDI region.
class CRegion {
 public:
  explicit CRegion(HRGN hRgn) : m_hRgn(hRgn) {}
  CRegion(const CRegion&) = delete;
  CRegion& operator=(const CRegion&) = delete;
  ~CRegion() {
    if (m_hRgn != nullptr)
      (void)::DeleteObject(m_hRgn);
  }
  HRGN Get() const { return m_hRgn; }

 private:
  HRGN m_hRgn;
};

// The lines are spaced by the font in hDC before the fixed font is chosen. 0 when unknown.
long RowHeightOf(HDC hDC) {
  TEXTMETRICA tm{};
  if (!::GetTextMetricsA(hDC, &tm))
    return 0;
  const long h = tm.tmHeight + tm.tmExternalLeading;
  return h > 0 ? h : 0;
}

long ClientHeight(HWND hWnd) {
  RECT rcClient{};
  (void)::GetClientRect(hWnd, &rcClient);
  return rcClient.bottom - rcClient.top;
}

bool FetchLines(const CLineSource& source, unsigned n, std::vector<std::string>& lines,
                unsigned& nCount) {
  try {
    return source.GetRecentLines(n, lines, nCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool CWin32View::Register(HINSTANCE hInstance) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &CWin32View::WndProc;
  wc.hInstance = hInstance;
  wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  return ::RegisterClassExA(&wc) != 0;
}

bool CWin32View::Create(HWND hParent, HINSTANCE hInstance) {
  m_hWnd = ::CreateWindowExA(WS_EX_CLIENTEDGE, kClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                             hParent, nullptr, hInstance, this);
  return m_hWnd != nullptr;
}

LRESULT CALLBACK CWin32View::WndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  if (nMsg == WM_NCCREATE) {
    auto* pCreate = reinterpret_cast<CREATESTRUCTA*>(lParam);
    ::SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
  }
  auto* pView = reinterpret_cast<CWin32View*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (pView != nullptr && nMsg == WM_PAINT) {
    pView->OnPaint();
    return 0;
  }
  if (pView != nullptr && nMsg == WM_SIZE) {
    // Other rows, or the top one cut elsewhere: the class repaints the whole view.
    pView->m_bShownValid = false;
    pView->m_bScrolled = false;
    ++pView->m_nSizes;
  }
  return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

void CWin32View::LinesStored() {
  if (!ScrollForLines())
    (void)::InvalidateRect(m_hWnd, nullptr, TRUE);
}

bool CWin32View::ScrollForLines() {
  // Only a picture drawn whole from one set of lines moves, and only while nothing waits to
  // be painted: a scroll moves pixels, not what is still to be drawn.
  if (!m_bShownValid || m_bScrolled || !::IsWindowVisible(m_hWnd) ||
      ::GetUpdateRect(m_hWnd, nullptr, FALSE)) {
    return false;
  }
  const long nHeight = ClientHeight(m_hWnd);
  const long h = m_nShownRowHeight;
  if (nHeight != m_nShownHeight)
    return false;
  const unsigned n = RowCount(static_cast<int>(nHeight), static_cast<int>(h));
  std::vector<std::string> lines;
  unsigned nCount = 0;
  if (!FetchLines(m_source, n, lines, nCount))
    return false;
  // The rows stand where they stood: a full view, as many lines, the same cut of the top row.
  const long nTop = FullViewTop(static_cast<int>(nHeight), static_cast<int>(h));
  if (nCount < n || nTop != m_nShownTop || lines.size() != m_shownLines.size())
    return false;
  if (lines == m_shownLines)
    return true;
  const std::size_t nLines = lines.size();
  const std::size_t nNew = NewLinesSince(m_shownLines, lines);
  if (nNew >= nLines)
    return false;
  m_scrolledLines = std::move(lines);
  m_nScrolledCount = nCount;
  m_bScrolled = true;
  // The newest row ends at the bottom edge, so the strip the move uncovers holds exactly the
  // rows of the new lines. Only the width a line can cover moves: the rest stays background,
  // and under a compositor or Wine every moved pixel is copied again.
  const int nDy = static_cast<int>(nNew) * static_cast<int>(h);
  RECT rcText{};
  (void)::GetClientRect(m_hWnd, &rcText);
  if (m_nLineRight > 0 && m_nLineRight < rcText.right)
    rcText.right = m_nLineRight;
  (void)::ScrollWindowEx(m_hWnd, 0, -nDy, &rcText, &rcText, nullptr, nullptr,
                         SW_INVALIDATE | SW_ERASE);
  (void)::UpdateWindow(m_hWnd);
  return true;
}

bool CWin32View::IsWholeClientInvalid() const {
  RECT rcClient{};
  (void)::GetClientRect(m_hWnd, &rcClient);
  const CRegion update(::CreateRectRgn(0, 0, 0, 0));
  const CRegion rest(::CreateRectRgnIndirect(&rcClient));
  if (update.Get() == nullptr || rest.Get() == nullptr ||
      ::GetUpdateRgn(m_hWnd, update.Get(), FALSE) == ERROR) {
    return false;
  }
  return ::CombineRgn(rest.Get(), rest.Get(), update.Get(), RGN_DIFF) == NULLREGION;
}

void CWin32View::OnPaint() {
  // The whole view shows the newest lines. Part of it shows the lines the rest of the picture
  // belongs to: those the last scroll moved, or those drawn last.
  const bool bWhole = IsWholeClientInvalid();
  const bool bScrolled = std::exchange(m_bScrolled, false);
  std::vector<std::string> lines;
  unsigned nCount = 0;
  bool bOk = true;
  bool bFresh = false;
  if (!bWhole && bScrolled) {
    lines = std::move(m_scrolledLines);
    nCount = m_nScrolledCount;
  } else if (!bWhole && m_bShownValid) {
    lines = m_shownLines;
    nCount = m_nShownCount;
  } else {
    bFresh = true;
  }
  m_scrolledLines.clear();

  const unsigned nSizes = m_nSizes;
  PAINTSTRUCT ps;
  const HDC hDC = ::BeginPaint(m_hWnd, &ps);
  const long nHeight = ClientHeight(m_hWnd);
  const long h = hDC != nullptr ? RowHeightOf(hDC) : 0;
  if (h > 0 && bFresh)
    bOk = FetchLines(m_source, RowCount(static_cast<int>(nHeight), static_cast<int>(h)), lines,
                     nCount);
  long nTop = 0;
  if (h > 0 && bOk)
    nTop = DrawLines(hDC, lines, nCount, nHeight, h, &ps.rcPaint);
  ::EndPaint(m_hWnd, &ps);

  // Showing the scroll bar during the paint resized the view: it is drawn again anyway.
  const bool bSameSize = m_nSizes == nSizes;
  if (h > 0 && bOk && bSameSize && (bWhole || !bFresh)) {
    m_shownLines = std::move(lines);
    m_nShownCount = nCount;
    m_nShownTop = nTop;
    m_nShownRowHeight = h;
    m_nShownHeight = nHeight;
    m_bShownValid = true;
  } else {
    m_bShownValid = false;
    // Newer lines drawn into an older picture: all of it is drawn again from the same lines.
    if (h > 0 && bOk && bFresh && !bWhole)
      (void)::InvalidateRect(m_hWnd, nullptr, TRUE);
  }
}

void CWin32View::OnDraw(HDC hDC) {
  const long nHeight = ClientHeight(m_hWnd);
  const long h = RowHeightOf(hDC);
  if (h <= 0)
    return;
  std::vector<std::string> lines;
  unsigned nCount = 0;
  if (!FetchLines(m_source, RowCount(static_cast<int>(nHeight), static_cast<int>(h)), lines,
                  nCount)) {
    return;
  }
  (void)DrawLines(hDC, lines, nCount, nHeight, h, nullptr);
}

long CWin32View::DrawLines(HDC hDC, const std::vector<std::string>& lines, unsigned nCount,
                           long nHeight, long nRowHeight, const RECT* pClip) {
  const unsigned n = RowCount(static_cast<int>(nHeight), static_cast<int>(nRowHeight));
  long y = 0;
  if (nCount >= n) {
    ShowScrollBarOnce(nCount);
    y = FullViewTop(static_cast<int>(nHeight), static_cast<int>(nRowHeight));
  }
  const long nTop = y;
  const HGDIOBJ hOldFont = ::SelectObject(hDC, ::GetStockObject(SYSTEM_FIXED_FONT));
  // No line is longer than a record's text; its ink ends within this.
  TEXTMETRICA tm{};
  if (pClip != nullptr && ::GetTextMetricsA(hDC, &tm))
    m_nLineRight = static_cast<long>(kLineTextSize) * tm.tmMaxCharWidth + tm.tmOverhang + 1;
  for (const std::string& strLine : lines) {
    if (pClip == nullptr || (y + nRowHeight > pClip->top && y < pClip->bottom)) {
      (void)::TextOutA(hDC, 0, static_cast<int>(y), strLine.data(),
                       static_cast<int>(strLine.size()));
    }
    y += nRowHeight;
  }
  (void)::SelectObject(hDC, hOldFont);
  return nTop;
}

void CWin32View::ShowScrollBarOnce(unsigned nCount) {
  // Shown once, at the first paint with a full view; never changed or hidden afterwards.
  if ((::GetWindowLongA(m_hWnd, GWL_STYLE) & WS_VSCROLL) != 0)
    return;
  (void)::ShowScrollBar(m_hWnd, SB_VERT, TRUE);
  (void)::SetScrollRange(m_hWnd, SB_VERT, 0, static_cast<int>(nCount), TRUE);
  (void)::SetScrollPos(m_hWnd, SB_VERT, static_cast<int>(nCount), TRUE);
  (void)::EnableScrollBar(m_hWnd, SB_VERT, ESB_DISABLE_BOTH);
}
