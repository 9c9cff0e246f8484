#pragma once

#include <windows.h>

class CLineSource;

// The log view: the newest lines of today's file in the system's fixed-pitch font, the newest
// ending at the bottom edge; a vertical scroll bar, shown once and disabled, says the file
// holds at least as many records as the view has rows. Takes no input.
//
// Window thread only. The line source must outlive the view.
class CWin32View {
 public:
  static constexpr const char* kClassName = "TallyScribeView";
  static bool Register(HINSTANCE hInstance);

  explicit CWin32View(const CLineSource& source) : m_source(source) {}
  CWin32View(const CWin32View&) = delete;
  CWin32View& operator=(const CWin32View&) = delete;

  bool Create(HWND hParent, HINSTANCE hInstance);
  HWND Handle() const { return m_hWnd; }
  // Draws the picture on hDC: the screen at a paint, or a printer's page. The row count comes
  // from the view window's height, the line height from hDC's current font.
  void OnDraw(HDC hDC);

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
  void OnPaint();

  const CLineSource& m_source;
  HWND m_hWnd = nullptr;
};
