#include "app/qt/CSerialPortDlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>
#include <new>
#include <vector>

#include "app/qt/CDialogUnits.h"
#include "app/qt/QtText.h"
#include "platform/SerialDevice.h"

namespace {

// What one entry of the list shows; the name alone travels as the entry's data.
QString EntryText(const CPortInfo& port) {
  QString strText = FromBytes(port.strName);
  if (!port.strDescription.empty()) {
    strText += QString::fromUtf8(" \u2014 ") + FromBytes(port.strDescription);
  }
  return strText;
}

}  // namespace

CSerialPortDlg::CSerialPortDlg(const CPortList& portList, QWidget* pParent)
    : QDialog(pParent),
      m_portList(portList),
      m_pPortCombo(new QComboBox(this)),
      m_pOkButton(new QPushButton("OK", this)),
      m_pCancelButton(new QPushButton("Cancel", this)),
      m_pLabel(new QLabel("Port :", this)) {
  setWindowTitle("Selection of the serial port");
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // Children in template order, which is also the tab order: list, OK, Cancel, label.
  const CDialogUnits units(fontMetrics());
  // Editable, so that a port the list does not show (a stable /dev/serial/by-id/... path, a
  // device that is unplugged right now) can be typed; typing never adds to the list.
  m_pPortCombo->setEditable(true);
  m_pPortCombo->setInsertPolicy(QComboBox::NoInsert);
  m_pPortCombo->setCompleter(nullptr);  // a completion would pull a description into the name
  m_pPortCombo->setObjectName("portCombo");
  // The template's 43 units include the drop-down part; the closed box is one line high.
  units.Place(*m_pPortCombo, 15, 19, 103, 12);
  units.Place(*m_pOkButton, 130, 7, 50, 14);
  units.Place(*m_pCancelButton, 130, 25, 50, 14);
  m_pLabel->setTextFormat(Qt::PlainText);
  m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  units.Place(*m_pLabel, 7, 7, 53, 10);
  units.FixSize(*this, 187, 52);
  setTabOrder(m_pPortCombo, m_pOkButton);
  setTabOrder(m_pOkButton, m_pCancelButton);

  // Cancel, not OK, is the default button: Enter never confirms a port by accident. Enter on
  // a button that has the focus presses that button, as it does on Windows. Once the user
  // has typed into the field, Enter takes what was typed, as OK does.
  m_pOkButton->setAutoDefault(true);
  m_pCancelButton->setAutoDefault(true);
  m_pCancelButton->setDefault(true);
  connect(m_pPortCombo->lineEdit(), &QLineEdit::textEdited, this, &CSerialPortDlg::OnTyped);

  connect(m_pOkButton, &QPushButton::clicked, this, &CSerialPortDlg::OnOK);
  connect(m_pCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_pPortCombo, &QComboBox::currentIndexChanged, this,
          &CSerialPortDlg::OnCbnSelchangePortCombo);
  connect(m_pPortCombo, &QComboBox::editTextChanged, this,
          &CSerialPortDlg::OnCbnSelchangePortCombo);
}

bool CSerialPortDlg::SetPort(std::string_view strPort) {
  std::string strWhy;  // unused: the command shows its own message
  if (!CheckPortNameLength(strPort, strWhy))
    return false;
  try {
    m_strPort.assign(strPort);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CSerialPortDlg::GetPort(std::string& strPort) const {
  try {
    strPort.assign(m_strPort);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CSerialPortDlg::FillPortList() {
  std::vector<CPortInfo> ports;
  if (!m_portList.GetPorts(ports))
    return false;

  struct CEntry {
    QString strText;
    QByteArray name;
  };
  std::vector<CEntry> entries;
  for (const CPortInfo& port : ports) {
    if (port.strName.empty())
      continue;  // nothing to open
    entries.push_back({EntryText(port), QByteArray::fromStdString(port.strName)});
  }
  // As a sorted list box sorts: by the text, letter case aside, so COM10 precedes COM2.
  std::stable_sort(entries.begin(), entries.end(), [](const CEntry& a, const CEntry& b) {
    return QString::compare(a.strText, b.strText, Qt::CaseInsensitive) < 0;
  });
  for (const CEntry& entry : entries)
    m_pPortCombo->addItem(entry.strText, entry.name);
  // The box keeps its width; its open list is as wide as the longest description needs.
  m_pPortCombo->view()->setMinimumWidth(
      m_pPortCombo->view()->sizeHintForColumn(0) +
      m_pPortCombo->view()->verticalScrollBar()->sizeHint().width());
  return true;
}

bool CSerialPortDlg::OnInitDialog() {
  m_pOkButton->setEnabled(false);
  m_pPortCombo->clear();
  (void)FillPortList();  // an unreadable list stays empty: a port can still be typed
  // A combo box selects its first entry by itself; only the preset port may be shown.
  m_pPortCombo->setCurrentIndex(-1);
  if (!m_strPort.empty()) {
    const QString strPreset = FromBytes(m_strPort);
    const int nIndex = FindEntry(strPreset);
    if (nIndex >= 0) {
      m_pPortCombo->setCurrentIndex(nIndex);
    } else {
      // A port in use that the system does not list right now is shown as it is named.
      m_pPortCombo->setEditText(strPreset);
    }
  }
  OnCbnSelchangePortCombo();
  return true;
}

int CSerialPortDlg::FindEntry(const QString& strName) const {
  for (int i = 0; i < m_pPortCombo->count(); ++i) {
    const QString strEntry = FromBytes(m_pPortCombo->itemData(i).toByteArray().toStdString());
    // An exact match only: a preset COM1 must not select COM10.
    if (QString::compare(strEntry, strName, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

QByteArray CSerialPortDlg::ChosenName() const {
  const QString strText = m_pPortCombo->currentText().trimmed();
  if (strText.isEmpty())
    return {};
  // An entry shows its name and description; the name alone is chosen.
  const int nIndex = m_pPortCombo->currentIndex();
  if (nIndex >= 0 && strText == m_pPortCombo->itemText(nIndex))
    return m_pPortCombo->itemData(nIndex).toByteArray();
  const int nTyped = m_pPortCombo->findText(strText, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (nTyped >= 0)
    return m_pPortCombo->itemData(nTyped).toByteArray();
  return QByteArray::fromStdString(ToBytes(strText));
}

void CSerialPortDlg::OnOK() {
  const QByteArray name = ChosenName();
  if (name.isEmpty())
    return;
  try {
    m_strPort = name.toStdString();
  } catch (const std::bad_alloc&) {
    return;
  }
  QDialog::accept();
}

void CSerialPortDlg::OnCbnSelchangePortCombo() {
  m_pOkButton->setEnabled(!ChosenName().isEmpty());
}

void CSerialPortDlg::OnTyped() {
  // Only the user's own typing: a preset or an entry chosen from the list leaves Cancel the
  // default. A disabled OK (nothing typed) makes Enter do nothing.
  if (!m_pOkButton->isDefault())
    m_pOkButton->setDefault(true);
}

void CSerialPortDlg::accept() {
  OnOK();
}

void CSerialPortDlg::showEvent(QShowEvent* pEvent) {
  if (!m_bInitialised) {
    m_bInitialised = true;
    (void)OnInitDialog();
  }
  QDialog::showEvent(pEvent);
}
