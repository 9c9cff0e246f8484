#include "app/win32/CWin32View.h"

#include <new>
#include <string>
#include <vector>

#include "app/CLineSource.h"
#include "app/ViewRows.h"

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
  return ::DefWindowProcA(hWnd, nMsg, wParam, lParam);
}

void CWin32View::OnPaint() {
  PAINTSTRUCT ps;
  const HDC hDC = ::BeginPaint(m_hWnd, &ps);
  if (hDC != nullptr)
    OnDraw(hDC);
  ::EndPaint(m_hWnd, &ps);
}

void CWin32View::OnDraw(HDC hDC) {
  RECT rcClient{};
  (void)::GetClientRect(m_hWnd, &rcClient);
  const long nHeight = rcClient.bottom - rcClient.top;
  // The lines are spaced by the font in the context before the fixed font is chosen.
  TEXTMETRICA tm{};
  if (!::GetTextMetricsA(hDC, &tm))
    return;
  const long h = tm.tmHeight + tm.tmExternalLeading;
  if (h <= 0)
    return;
  const unsigned n = RowCount(static_cast<int>(nHeight), static_cast<int>(h));

  std::vector<std::string> lines;
  unsigned nCount = 0;
  try {
    if (!m_source.GetRecentLines(n, lines, nCount))
      return;
  } catch (const std::bad_alloc&) {
    return;
  }

  long y = 0;
  if (nCount >= n) {
    // Shown once, at the first paint with a full view; never changed or hidden afterwards.
    if ((::GetWindowLongA(m_hWnd, GWL_STYLE) & WS_VSCROLL) == 0) {
      (void)::ShowScrollBar(m_hWnd, SB_VERT, TRUE);
      (void)::SetScrollRange(m_hWnd, SB_VERT, 0, static_cast<int>(nCount), TRUE);
      (void)::SetScrollPos(m_hWnd, SB_VERT, static_cast<int>(nCount), TRUE);
      (void)::EnableScrollBar(m_hWnd, SB_VERT, ESB_DISABLE_BOTH);
    }
    y = FullViewTop(static_cast<int>(nHeight), static_cast<int>(h));
  }
  const HGDIOBJ hOldFont = ::SelectObject(hDC, ::GetStockObject(SYSTEM_FIXED_FONT));
  for (const std::string& strLine : lines) {
    (void)::TextOutA(hDC, 0, static_cast<int>(y), strLine.data(), static_cast<int>(strLine.size()));
    y += h;
  }
  (void)::SelectObject(hDC, hOldFont);
}
