#include "app/TallyScribeView.h"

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
#include "logstore/LogLine.h"

namespace {

int LineHeight(const QFontMetrics& metrics) {
  return metrics.height() + (metrics.leading() > 0 ? metrics.leading() : 0);
}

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
  update(QRect(0, 0, std::min(std::max(m_nInkRight, m_nLineRight), width()), height()));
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
  const unsigned n = h > 0 ? static_cast<unsigned>(H / h + (H % h != 0 ? 1 : 0)) : 0;
  if (h <= 0 || !m_source.GetRecentLines(n, lines, nCount)) {
    painter.setFont(previousFont);
    return;
  }

  int y = 0;
  if (nCount >= n) {
    ShowScrollBarOnce(nCount);
    const int r = H % h;
    if (r != 0)
      y = r - h;  // the oldest row is cut at the top, the newest ends at H
  }

  const int nAscent = metrics.ascent();
  // On the screen (and any raster picture) a line keeps its layout from paint to paint; a
  // printer lays the text out for its own resolution.
  const bool bRaster =
      painter.paintEngine() != nullptr && painter.paintEngine()->type() == QPaintEngine::Raster;
  // Ink can reach past a line's advance by less than the widest glyph.
  const int nOverhang = metrics.maxWidth();
  try {
    for (const std::string& strLine : lines) {
      if (bRaster) {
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
  QPainter painter(this);
  OnDraw(painter, height());
  const QRegion& region = pEvent->region();
  const int nRight = std::min(m_nDrawnRight, width());
  // Ink beside the repainted area is older than this paint and stays on screen.
  m_nInkRight = region.contains(rect()) ? nRight : std::max(m_nInkRight, nRight);
  // A line wider than any before was cut at the right edge of the area that LinesStored
  // asked for: the rest comes with one more paint.
  const QRect bounds = region.boundingRect();
  if (bounds.left() == 0 && nRight > bounds.right() + 1)
    update(QRect(bounds.right() + 1, 0, nRight - bounds.right() - 1, height()));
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
