#include "app/TallyScribeView.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <vector>

#include "app/CLineSource.h"

namespace {

int LineHeight(const QFontMetrics& metrics) {
  return metrics.height() + (metrics.leading() > 0 ? metrics.leading() : 0);
}

}  // namespace

TallyScribeView::TallyScribeView(const CLineSource& source, QWidget* pParent)
    : QWidget(pParent), m_source(source), m_pScrollBar(new QScrollBar(Qt::Vertical, this)) {
  // The background is the system's colour for a document window; the painter then draws in
  // that palette's text colour, and nothing else is chosen here.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);
  // The screen's rows are spaced by the font they are drawn in.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_pScrollBar->hide();
}

void TallyScribeView::OnDraw(QPainter& painter, int nClientHeight) {
  // The rows are spaced by the font in force (on screen the view's own, the fixed font), but
  // never closer than the fixed font they are drawn in needs on this device: a taller fixed
  // font would otherwise lose the bottom of the newest row at the edge.
  const QFont previousFont = painter.font();
  const int hInForce = LineHeight(painter.fontMetrics());
  painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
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
  try {
    for (const std::string& strLine : lines) {
      // One byte is one Latin-1 character, so the columns of the fixed font stay aligned.
      painter.drawText(0, y + nAscent,
                       QString::fromLatin1(strLine.data(), static_cast<qsizetype>(strLine.size())));
      y += h;
    }
  } catch (const std::bad_alloc&) {
    // The rest stays missing until the next paint.
  }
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

void TallyScribeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  OnDraw(painter, height());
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
