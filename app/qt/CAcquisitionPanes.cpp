#include "app/qt/CAcquisitionPanes.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <string>

#include "app/qt/QtText.h"

namespace {

using EKind = CAcquisitionStatus::EKind;
using EPortState = CAcquisitionStatus::EPortState;

// The port's state as the event tells it. The kind carries it too, so an event that names a
// port but leaves ePort at its default still reads true.
EPortState PortState(const CAcquisitionStatus& status) {
  if (status.ePort == EPortState::kOpen)
    return EPortState::kOpen;
  if (status.ePort != EPortState::kNone)
    return status.ePort;
  if (status.eKind == EKind::kPortLost)
    return EPortState::kLost;
  return status.strPort.empty() ? EPortState::kNone : EPortState::kCannotOpen;
}

QLabel* AddPane(QHBoxLayout& layout, QWidget* pParent) {
  auto* pPane = new QLabel(pParent);
  pPane->setTextFormat(Qt::PlainText);
  layout.addWidget(pPane);
  return pPane;
}

}  // namespace

CAcquisitionPanes::CAcquisitionPanes(QWidget* pParent) : QWidget(pParent) {
  auto* pLayout = new QHBoxLayout(this);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->setSpacing(pLayout->spacing() + fontMetrics().averageCharWidth() * 2);
  m_pStore = AddPane(*pLayout, this);
  m_pPort = AddPane(*pLayout, this);
  m_pFile = AddPane(*pLayout, this);
  m_pCount = AddPane(*pLayout, this);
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

QString CAcquisitionPanes::PortText(const CAcquisitionStatus& status) {
  const QString strPort = FromBytes(status.strPort);
  switch (status.eKind) {
    case EKind::kStartFailed:
      return "Not logging";
    case EKind::kStopped:
      return "Stopped";
    default:
      break;
  }
  switch (PortState(status)) {
    case EPortState::kOpen:
      return QString("Port %1: open").arg(strPort);
    case EPortState::kNone:
      return "No port";
    case EPortState::kCannotOpen:
      return QString("Port %1: cannot be opened").arg(strPort);
    case EPortState::kInUse:
      return QString("Port %1: in use by another program").arg(strPort);
    case EPortState::kLost:
      return QString("Port %1: lost, waiting for it").arg(strPort);
  }
  return {};
}

void CAcquisitionPanes::Show(const CAcquisitionStatus& status) {
  // strWhy belongs to the event's own subject: the store's events leave the port's alone.
  const bool bStoreEvent = status.eKind == EKind::kStoreFailed ||
                           status.eKind == EKind::kStoreResumed ||
                           status.eKind == EKind::kDayFile || status.eKind == EKind::kStoreNotice;
  m_pPort->setText(PortText(status));
  if (!bStoreEvent) {
    // The reason, with the path it concerns, where the pane has no room for it.
    const bool bPortOk =
        PortState(status) == EPortState::kOpen && status.eKind != EKind::kStartFailed;
    m_pPort->setToolTip(bPortOk ? QString() : FromBytes(status.strWhy));
  }

  const bool bLogging = status.eKind != EKind::kStartFailed && status.eKind != EKind::kStopped;
  m_pFile->setText(status.strFile.empty() ? QString() : "Writing " + FromBytes(status.strFile));
  m_pFile->setVisible(bLogging && !status.strFile.empty());

  // Until storing works again, whatever else happens meanwhile.
  if (!status.bStoring && (status.eKind == EKind::kStoreFailed || m_pStore->isHidden())) {
    m_pStore->setText("Cannot store: " + FromBytes(status.strStoreWhy));
    m_pStore->setToolTip(FromBytes(status.strStoreWhy));
  }
  m_pStore->setVisible(!status.bStoring);
  m_pCount->setVisible(status.eKind != EKind::kStartFailed);
  show();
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
  m_pCount->setText(nStored == 1 ? QString("1 line stored") : strDigits + " lines stored");
}
