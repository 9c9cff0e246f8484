#include "app/qt/TallyScribeView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "app/CLineSource.h"
#include "app/ViewRows.h"
#include "logstore/LogLine.h"

namespace {

int LineHeight(const QFontMetrics& metrics) {
  return metrics.height() + (metrics.leading() > 0 ? metrics.leading() : 0);
}

// The rows a client area nHeight high shows, a partly visible one included.
}  // namespace

TallyScribeView::TallyScribeView(const CLineSource& source, QWidget* pParent)
    : QWidget(pParent),
      m_source(source),
      m_pScrollBar(new QScrollBar(Qt::Vertical, this)),
      m_fixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
  // The background is the system's colour for a document window; the painter then draws in
  // that palette's text colour, and nothing else is chosen here.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);
  // The screen's rows are spaced by the font they are drawn in.
  setFont(m_fixedFont);
  m_pScrollBar->hide();
  // A view that shows no line yet still repaints where the first ones will stand.
  const QFontMetrics metrics(m_fixedFont, this);
  m_nLineRight = metrics.horizontalAdvance(QString(static_cast<qsizetype>(kLineTextSize), '0')) +
                 metrics.maxWidth();
}

void TallyScribeView::LinesStored() {
  const QRect area(0, 0, std::min(std::max(m_nInkRight, m_nLineRight), width()), height());
  if (!ScrollForLines(area))
    update(area);
}

int TallyScribeView::ScreenRowHeight() const {
  return std::max(LineHeight(fontMetrics()), LineHeight(QFontMetrics(m_fixedFont, this)));
}

bool TallyScribeView::ScrollForLines(const QRect& area) {
  // Only a whole picture of one set of lines moves; a scroll whose rows are not drawn yet is
  // not moved again.
  if (!m_bShownValid || !m_scrolledRows.isEmpty() || !isVisible() || !m_bHasScrollBar)
    return false;
  const int h = ScreenRowHeight();
  const int H = height();
  if (h <= 0 || h != m_nShownRowHeight || H != m_nShownHeight)
    return false;
  const unsigned n = RowCount(H, h);
  std::vector<std::string> lines;
  unsigned nCount = 0;
  if (!m_source.GetRecentLines(n, lines, nCount))
    return false;
  // The rows stand where they stood: as many lines, the same cut of the top row.
  const int nTop = FullViewTop(H, h);
  if (nCount < n || nTop != m_nShownTop || lines.size() != m_shownLines.size())
    return false;
  const std::size_t nLines = lines.size();
  const std::size_t nNew = NewLinesSince(m_shownLines, lines);
  if (nNew >= nLines)
    return false;
  const int nDy = static_cast<int>(nNew) * h;
  m_scrolledLines = std::move(lines);
  m_nScrolledCount = nCount;
  const QRect newRows(0, nTop + static_cast<int>(nLines - nNew) * h, area.width(), nDy);
  const QRect uncovered(0, H - nDy, area.width(), nDy);
  m_scrolledRows = newRows.united(uncovered);
  scroll(0, -nDy, area);
  update(m_scrolledRows);
  return true;
}

const QStaticText& TallyScribeView::Layout(const std::string& strLine) {
  if (const auto it = m_layoutsInUse.find(strLine); it != m_layoutsInUse.end())
    return it->second;  // the same bytes twice in view
  auto node = m_layouts.extract(strLine);
  if (node.empty()) {
    // One byte is one Latin-1 character, so the columns of the fixed font stay aligned.
    QStaticText text(QString::fromLatin1(strLine.data(), static_cast<qsizetype>(strLine.size())));
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), m_fixedFont);
    return m_layoutsInUse.emplace(strLine, std::move(text)).first->second;
  }
  return m_layoutsInUse.insert(std::move(node)).position->second;
}

void TallyScribeView::OnDraw(QPainter& painter, int nClientHeight) {
  // The rows are spaced by the font in force (on screen the view's own, the fixed font), but
  // never closer than the fixed font they are drawn in needs on this device: a taller fixed
  // font would otherwise lose the bottom of the newest row at the edge.
  m_nDrawnRight = 0;
  const QFont previousFont = painter.font();
  const int hInForce = LineHeight(painter.fontMetrics());
  painter.setFont(m_fixedFont);
  const QFontMetrics metrics = painter.fontMetrics();
  const int h = std::max(hInForce, LineHeight(metrics));
  const int H = nClientHeight > 0 ? nClientHeight : 0;
  std::vector<std::string> lines;
  unsigned nCount = 0;
  const unsigned n = RowCount(H, h);
  m_bDrawnOk = false;
  if (m_pGivenLines != nullptr) {
    lines = *m_pGivenLines;
    nCount = m_nGivenCount;
  } else if (h <= 0 || !m_source.GetRecentLines(n, lines, nCount)) {
    painter.setFont(previousFont);
    return;
  }

  int y = 0;
  if (nCount >= n) {
    ShowScrollBarOnce(nCount);
    y = FullViewTop(H, h);
  }
  m_nDrawnTop = y;
  m_nDrawnRowHeight = h;
  // Rows next to the painted area are drawn too: a tall glyph's ink reaches into them.
  const QRect rows = m_paintRows.isNull() ? QRect() : m_paintRows.adjusted(0, -h, 0, h);

  const int nAscent = metrics.ascent();
  // On the screen (and any raster picture) a line keeps its layout from paint to paint; a
  // printer lays the text out for its own resolution.
  const bool bRaster =
      painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::Raster;
  // Ink can reach past a line's advance by less than the widest glyph.
  const int nOverhang = metrics.maxWidth();
  try {
    for (const std::string& strLine : lines) {
      if (!rows.isNull() && (y + h <= rows.top() || y > rows.bottom())) {
        // Outside the area being painted: keep its layout for the next paint.
        if (auto node = m_layouts.extract(strLine); !node.empty())
          m_layoutsInUse.insert(std::move(node));
      } else if (bRaster) {
        const QStaticText& text = Layout(strLine);
        painter.drawStaticText(0, y, text);
        m_nDrawnRight =
            std::max(m_nDrawnRight, static_cast<int>(std::ceil(text.size().width())) + nOverhang);
      } else {
        painter.drawText(
            0, y + nAscent,
            QString::fromLatin1(strLine.data(), static_cast<qsizetype>(strLine.size())));
      }
      y += h;
    }
  } catch (const std::bad_alloc&) {
    // The rest stays missing until the next paint.
    m_nDrawnRight = INT_MAX;
  }
  // Lines that left the view take their layouts with them.
  m_layouts.clear();
  m_layouts.swap(m_layoutsInUse);
  m_drawnLines = std::move(lines);
  m_bDrawnOk = m_nDrawnRight != INT_MAX;
  painter.setFont(previousFont);
}

void TallyScribeView::OnFilePrint(QPrinter& printer) {
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  (void)PrintPage(printer);  // a printer that cannot be painted on prints nothing
}

bool TallyScribeView::PrintPage(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer))
    return false;
  // The row count comes from the view on the screen, the spacing from the printer's font.
  OnDraw(painter, height());
  return painter.end();
}

void TallyScribeView::paintEvent(QPaintEvent* pEvent) {
  const QRegion& region = pEvent->region();
  const QRect bounds = region.boundingRect();
  const QRect area(0, 0, std::min(std::max(m_nInkRight, m_nLineRight), width()), height());
  // After a scroll the moved rows belong to the lines it was made for: the rows it left are
  // drawn from the same lines, never from newer ones.
  const bool bScrolled = !m_scrolledRows.isEmpty();
  if (bScrolled) {
    m_pGivenLines = &m_scrolledLines;
    m_nGivenCount = m_nScrolledCount;
  }
  m_paintRows = region.contains(rect()) ? QRect() : bounds;
  {
    QPainter painter(this);
    OnDraw(painter, height());
  }
  m_pGivenLines = nullptr;
  m_paintRows = QRect();
  const int nRight = std::min(m_nDrawnRight, width());
  // Ink beside the repainted area is older than this paint and stays on screen.
  m_nInkRight = region.contains(rect()) ? nRight : std::max(m_nInkRight, nRight);
  // Something besides the scroll asked for this paint: it gets the newest lines next.
  const bool bOthersAsked = bScrolled && !m_scrolledRows.contains(bounds);
  // A line wider than any before was cut at the right edge of the area repainted.
  const bool bCut = bounds.left() == 0 && nRight > bounds.right() + 1;
  if ((bScrolled || region.contains(area)) && !bOthersAsked && !bCut) {
    m_shownLines = m_drawnLines;
    m_nShownTop = m_nDrawnTop;
    m_nShownRowHeight = m_nDrawnRowHeight;
    m_nShownHeight = height();
    m_bShownValid = m_bDrawnOk;
  } else {
    m_bShownValid = false;
  }
  m_scrolledRows = QRect();
  m_scrolledLines.clear();
  if (bOthersAsked || bCut)
    update();
}

void TallyScribeView::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  PlaceScrollBar();
}

void TallyScribeView::ShowScrollBarOnce(unsigned nCount) {
  if (m_bHasScrollBar)
    return;
  m_bHasScrollBar = true;
  const int nEnd = nCount > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(nCount);
  m_pScrollBar->setRange(0, nEnd);
  m_pScrollBar->setValue(nEnd);
  m_pScrollBar->setEnabled(false);
  PlaceScrollBar();
  m_pScrollBar->show();
}

void TallyScribeView::PlaceScrollBar() {
  const int nWidth = m_pScrollBar->sizeHint().width();
  m_pScrollBar->setGeometry(width() - nWidth, 0, nWidth, height());
}
