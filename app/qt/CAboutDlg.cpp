/*
 * Builds the whole About box in its constructor: the children are placed in template units scaled
 * to the dialog's font, and a click on OK closes the dialog through accept.
 */
#include "app/qt/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/qt/AppIcon.h"
#include "app/qt/CDialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* pParent)
    : QDialog(pParent),
      m_pIcon(new QLabel(this)),
      m_pText(new QLabel("TallyScribe Version 1.2", this)),
      m_pOk(new QPushButton("OK", this)) {
  setWindowTitle("TallyScribe Version");
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  const CDialogUnits units(fontMetrics());

  const QRect iconRect = units.Rect(11, 17, 20, 20);
  m_pIcon->setGeometry(iconRect);
  m_pIcon->setPixmap(AppIcon().pixmap(iconRect.size()));
  m_pIcon->setAlignment(Qt::AlignCenter);

  m_pText->setTextFormat(Qt::PlainText);  // shown as written, no mnemonic or markup
  m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  units.Place(*m_pText, 40, 10, 119, 8);

  units.Place(*m_pOk, 178, 7, 50, 14);
  // Comes after the placing because it reads the children's geometry; OK ends at 178 + 50 = 228
  // units, and 7 of margin make 235.
  units.FixSize(*this, 235, 55);
  m_pOk->setDefault(true);
  m_pOk->setAutoDefault(true);
  m_pOk->setFocus();
  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}
