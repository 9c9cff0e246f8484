#include "app/qt/CAcquisitionPanes.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "app/qt/QtText.h"

namespace {

// What stands for the part of a path left out.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

}  // namespace

CFittedPane::CFittedPane(QWidget* pParent) : QLabel(pParent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CFittedPane::SetPane(const CPaneText& pane) {
  if (pane == m_pane && !text().isEmpty())
    return;
  m_pane = pane;
  setToolTip(FromBytes(pane.strTip));
  Fit();
  updateGeometry();
}

QSize CFittedPane::sizeHint() const {
  const QSize hint = QLabel::sizeHint();
  return {fontMetrics().horizontalAdvance(FromBytes(m_pane.Whole())) + 2 * margin(), hint.height()};
}

QSize CFittedPane::minimumSizeHint() const {
  // The state and an ellipsis: the rest gives way when the window is narrow.
  const int nWidth =
      fontMetrics().horizontalAdvance(FromBytes(m_pane.State() + std::string(kEllipsis)));
  return {std::min(nWidth + 2 * margin(), sizeHint().width()), QLabel::minimumSizeHint().height()};
}

void CFittedPane::resizeEvent(QResizeEvent* pEvent) {
  QLabel::resizeEvent(pEvent);
  Fit();
}

void CFittedPane::Fit() {
  const QFontMetrics metrics = fontMetrics();
  const auto measure = [&metrics](std::string_view strText) {
    return metrics.horizontalAdvance(FromBytes(strText));
  };
  const int nWidth = contentsRect().width() - 2 * margin();
  setText(FromBytes(FitPane(m_pane, nWidth, measure, kEllipsis)));
}

CAcquisitionPanes::CAcquisitionPanes(QWidget* pParent) : QWidget(pParent) {
  auto* pLayout = new QHBoxLayout(this);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->setSpacing(pLayout->spacing() + fontMetrics().averageCharWidth() * 2);
  m_pStore = new CFittedPane(this);
  m_pPort = new CFittedPane(this);
  m_pFile = new CFittedPane(this);
  m_pCount = new QLabel(this);
  m_pCount->setTextFormat(Qt::PlainText);
  // Each pane takes its whole text where there is room; where there is not, they give way
  // together, each down to its state.
  pLayout->addWidget(m_pStore);
  pLayout->addWidget(m_pPort);
  pLayout->addWidget(m_pFile);
  pLayout->addWidget(m_pCount);
  // A failure to store is the one thing here that needs action: it stands out.
  QPalette palette = m_pStore->palette();
  palette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x20));
  m_pStore->setPalette(palette);
  QFont bold = m_pStore->font();
  bold.setBold(true);
  m_pStore->setFont(bold);
  m_pStore->hide();
  SetLinesStored(0);
  hide();
}

void CAcquisitionPanes::Show(const CAcquisitionStatus& status) {
  m_panes.Show(status);
  Apply();
  show();
}

void CAcquisitionPanes::Apply() {
  const std::pair<CFittedPane*, const CPaneText*> panes[] = {
      {m_pStore, &m_panes.Store()}, {m_pPort, &m_panes.Port()}, {m_pFile, &m_panes.File()}};
  for (const auto& [pPane, pText] : panes) {
    pPane->SetPane(*pText);
    pPane->setVisible(pText->bVisible);
  }
  m_pCount->setVisible(m_panes.Count().bVisible);
}

void CAcquisitionPanes::SetLinesStored(std::uint64_t nStored) {
  const QString strDigits = QString::number(nStored);
  // The count changes with every repaint for stored lines. A pane of fixed size takes a new
  // text without laying the status bar out again; it is made anew only when a digit is
  // added, wide enough for any count of that many digits.
  if (strDigits.size() != m_nCountDigits) {
    m_pCount->setMinimumSize(0, 0);
    m_pCount->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_pCount->setText(QString("%1 lines stored").arg(QString(strDigits.size(), QChar('8'))));
    const QFontMetrics metrics = m_pCount->fontMetrics();
    int nWidest = 0;
    for (char c = '0'; c <= '9'; ++c)
      nWidest = std::max(nWidest, metrics.horizontalAdvance(QChar(c)));
    const QSize hint = m_pCount->sizeHint();
    const int nSlack = nWidest * static_cast<int>(strDigits.size()) -
                       metrics.horizontalAdvance(QString(strDigits.size(), QChar('8')));
    m_pCount->setFixedSize(hint.width() + std::max(nSlack, 0), hint.height());
    m_nCountDigits = static_cast<int>(strDigits.size());
  }
  m_panes.SetLinesStored(nStored);
  m_pCount->setText(FromBytes(m_panes.Count().strLead));
}
