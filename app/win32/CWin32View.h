#pragma once

#include <windows.h>

#include <string>
#include <vector>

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
  // Lines were stored: the rows on the screen move up by the new lines and only the rows of
  // the new lines are painted, before this returns. Where the picture cannot be moved (fewer
  // records than rows, more new lines than rows, another file, a new size, a paint still
  // waiting) the whole view is invalidated instead.
  void LinesStored();
  // Draws the picture on hDC: the screen at a paint, or a printer's page. The row count comes
  // from the view window's height, the line height from hDC's current font.
  void OnDraw(HDC hDC);

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  // Moves the picture up by the lines stored since it was drawn and asks for the rows it
  // uncovered. false when the picture cannot be moved.
  bool ScrollForLines();
  // Draws lines as the rows of a client area nHeight high spaced nRowHeight apart, those
  // crossing pClip only (all without one). Returns the top of the first row.
  long DrawLines(HDC hDC, const std::vector<std::string>& lines, unsigned nCount, long nHeight,
                 long nRowHeight, const RECT* pClip);
  void ShowScrollBarOnce(unsigned nCount);
  bool IsWholeClientInvalid() const;

  const CLineSource& m_source;
  HWND m_hWnd = nullptr;
  // The lines on the screen when the picture was last drawn whole from one set of lines
  // (valid), which is what a scroll may move and a partial paint draws again.
  std::vector<std::string> m_shownLines;
  unsigned m_nShownCount = 0;
  long m_nShownTop = 0;
  long m_nShownRowHeight = 0;
  long m_nShownHeight = 0;
  bool m_bShownValid = false;
  // A scroll waiting for its paint: the lines the moved rows now belong to.
  std::vector<std::string> m_scrolledLines;
  unsigned m_nScrolledCount = 0;
  bool m_bScrolled = false;
  unsigned m_nSizes = 0;  // WM_SIZE messages so far
  long m_nLineRight = 0;  // where the ink of any line ends on the screen, 0 before a paint
};
