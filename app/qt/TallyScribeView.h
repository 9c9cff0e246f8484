#pragma once

#include <QFont>
#include <QStaticText>
#include <QWidget>
#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

class CLineSource;
class QPrinter;
class QScrollBar;

// The log view: paints the newest lines of today's file in the system's fixed-pitch font,
// the newest ending at the bottom edge once enough lines exist. It takes no input and does
// not scroll; its vertical scroll bar, shown once and disabled, only tells that today's file
// holds at least as many records as the view has rows.
//
// Used on the window's thread only. The line source must outlive the view.
class TallyScribeView : public QWidget {
  Q_OBJECT

 public:
  explicit TallyScribeView(const CLineSource& source, QWidget* pParent = nullptr);

  // Draws the picture with the painter's current font giving the line spacing, for a client
  // area nClientHeight pixels high. Used for the screen and for the printed page.
  void OnDraw(QPainter& painter, int nClientHeight);

  // Lines were stored: asks for a repaint of the part of the view that holds text. Every row
  // moves up, so the whole height is repainted, but the empty width beside the lines is not.
  void LinesStored();

  // Ctrl+P: the print dialog on printer, then one page with the view's picture.
  void OnFilePrint(QPrinter& printer);
  // One page on printer without a dialog. false when the printer cannot be painted on.
  bool PrintPage(QPrinter& printer);

  // The scroll bar that the first paint with enough records shows.
  const QScrollBar& ScrollBar() const { return *m_pScrollBar; }

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void ShowScrollBarOnce(unsigned nCount);
  void PlaceScrollBar();
  // The line laid out once for the screen's font; kept while the line stays in view.
  const QStaticText& Layout(const std::string& strLine);
  // Moves the rows on screen up by the lines stored since the last paint, so that only the
  // rows of the new lines need drawing. false when the picture cannot be moved.
  bool ScrollForLines(const QRect& area);
  int ScreenRowHeight() const;

  const CLineSource& m_source;
  QScrollBar* m_pScrollBar;  // child widget, owned by Qt's parent chain
  bool m_bHasScrollBar = false;
  const QFont m_fixedFont;
  // The lines of the last screen paint, laid out: a stored line moves up one row at each
  // new line, and its text needs shaping only once.
  std::unordered_map<std::string, QStaticText> m_layouts;
  std::unordered_map<std::string, QStaticText> m_layoutsInUse;  // filled by the paint
  // Set by paintEvent for OnDraw: lines to draw instead of asking the source, and the rows
  // worth drawing (the rest lie outside the area being painted).
  const std::vector<std::string>* m_pGivenLines = nullptr;
  unsigned m_nGivenCount = 0;
  QRect m_paintRows;
  // What the last OnDraw drew, and the picture on screen when it was drawn whole from one
  // set of lines (valid), which is what a scroll may move.
  std::vector<std::string> m_drawnLines;
  int m_nDrawnTop = 0;
  int m_nDrawnRowHeight = 0;
  bool m_bDrawnOk = false;
  std::vector<std::string> m_shownLines;
  int m_nShownTop = 0;
  int m_nShownRowHeight = 0;
  int m_nShownHeight = 0;
  bool m_bShownValid = false;
  // A scroll waiting for its paint: the lines the moved rows now belong to, and the rows it
  // left to draw.
  std::vector<std::string> m_scrolledLines;
  unsigned m_nScrolledCount = 0;
  QRect m_scrolledRows;
  int m_nLineRight = 0;       // right edge of the ink of a stored line of usual bytes
  int m_nDrawnRight = 0;      // right edge of the ink the last OnDraw made
  int m_nInkRight = INT_MAX;  // right edge of the ink the picture on screen may hold
};
