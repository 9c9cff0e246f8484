/*
 * Lets the user choose the output folder and the old-version naming flag, both kept in members
 * that the widgets mirror. The caller presets them before the first show, when showEvent has
 * OnInitDialog copy them into the widgets. Browsing and clicking the box then write the members at
 * once, so Cancel does not bring the presets back, and the getters give a confirmed choice only
 * after acceptance.
 */
#include "app/qt/CFileSettingDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <new>

#include "app/FolderChoice.h"
#include "app/qt/CDialogUnits.h"
#include "app/qt/QtText.h"

namespace {

constexpr const char* kBrowseTitle = "Specifying the file creation folder";

// The text format is set first because Place reads the label's size hint, which depends on it.
void PlaceText(const CDialogUnits& units, QLabel& label, int x, int y, int cx, int cy) {
  label.setTextFormat(Qt::PlainText);
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  units.Place(label, x, y, cx, cy);
}

}  // namespace

CFileSettingDlg::CFileSettingDlg(CFolderPicker& picker, QWidget* pParent)
    : QDialog(pParent),
      m_picker(picker),
      m_pOk(new QPushButton("OK", this)),
      m_pCancel(new QPushButton("Cancel", this)),
      m_pNote(new QLabel("*File name is YYYYMMDD.CSV format .", this)),
      m_pLabel(new QLabel("Specifying the output destination folder", this)),
      m_pCompatOldVer(new QCheckBox(
          "It puts the CC to the beginning of the output file name. (Old version compatible)",
          this)),
      m_pFolderEdit(new QLineEdit(this)),
      m_pBrowse(new QPushButton(QString::fromUtf8("Reference\u2026"), this)) {
  setWindowTitle("Configuring File Output");
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  // Children in template order, which is also the tab order.
  const CDialogUnits units(fontMetrics());
  units.Place(*m_pOk, 236, 7, 50, 14);
  units.Place(*m_pCancel, 236, 27, 50, 14);
  PlaceText(units, *m_pNote, 7, 7, 161, 9);
  PlaceText(units, *m_pLabel, 7, 20, 89, 9);
  units.Place(*m_pCompatOldVer, 7, 47, 279, 10);
  m_pFolderEdit->setObjectName("folderEdit");
  units.Place(*m_pFolderEdit, 7, 30, 163, 14);
  units.Place(*m_pBrowse, 173, 30, 50, 14);
  // Needs every control placed already. The check box ends at 47 + 10 = 57 units: with a font 16
  // pixels high that makes at least 94 + 20 + 14 = 128 pixels with the margin, which wins over the
  // template's 126.
  units.FixSize(*this, 293, 63);
  setTabOrder(m_pOk, m_pCancel);
  setTabOrder(m_pCancel, m_pCompatOldVer);
  setTabOrder(m_pCompatOldVer, m_pFolderEdit);
  setTabOrder(m_pFolderEdit, m_pBrowse);

  // OK is the default button; Enter on a button that has the focus presses that button, as
  // it does on Windows, so Enter on Cancel or "Reference…" never confirms the dialog.
  m_pOk->setAutoDefault(true);
  m_pCancel->setAutoDefault(true);
  m_pBrowse->setAutoDefault(true);
  m_pOk->setDefault(true);

  connect(m_pBrowse, &QPushButton::clicked, this, &CFileSettingDlg::OnBnClickedBrowse);
  connect(m_pFolderEdit, &QLineEdit::textChanged, this, &CFileSettingDlg::OnEnChangeFolderEdit);
  // setChecked does not emit clicked, so filling the box in OnInitDialog leaves a preset flag of 5
  // at 5.
  connect(m_pCompatOldVer, &QCheckBox::clicked, this, &CFileSettingDlg::OnBnClickedCompatOldVer);
  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CFileSettingDlg::SetFolder(std::string_view strFolder) {
  if (strFolder.size() > kMaxPath)
    return false;
  try {
    // assign keeps the old text when it throws, so false also means an unchanged folder here.
    m_szFolder.assign(strFolder);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CFileSettingDlg::GetFolder(std::string& strFolder) const {
  try {
    strFolder.assign(m_szFolder);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CFileSettingDlg::SetCompatOldVer(int bCompatOldVer) {
  m_bCompatOldVer = bCompatOldVer;
  return true;
}

bool CFileSettingDlg::GetCompatOldVer(int& bCompatOldVer) const {
  bCompatOldVer = m_bCompatOldVer;
  return true;
}

bool CFileSettingDlg::OnInitDialog() {
  m_pFolderEdit->setReadOnly(true);
  m_pFolderEdit->setText(FromBytes(m_szFolder));
  m_pCompatOldVer->setChecked(m_bCompatOldVer != 0);
  return true;
}

void CFileSettingDlg::OnBnClickedBrowse() {
  std::string strChosen;
  switch (m_picker.Browse(this, kBrowseTitle, m_szFolder, strChosen)) {
    case CFolderPicker::EResult::kCancelled:
      return;
    case CFolderPicker::EResult::kFolder: {
      // A path the record could not hold is no choice, never cut short; the user hears why
      // and the dialog stays open on the folder it showed.
      std::string strMessage;
      if (!CheckPickedFolder(strChosen, strMessage)) {
        QMessageBox::warning(this, kBrowseTitle, FromBytes(strMessage));
        return;
      }
      if (!SetFolder(strChosen))
        return;
      break;
    }
    case CFolderPicker::EResult::kNoPath:
      // strChosen was not written in this case; the emptied folder reaches the field through the
      // setText below.
      m_szFolder.clear();
      break;
  }
  m_pFolderEdit->setText(FromBytes(m_szFolder));
}

void CFileSettingDlg::OnBnClickedCompatOldVer() {
  m_bCompatOldVer = m_pCompatOldVer->isChecked() ? 1 : 0;
}

// The read-only field only mirrors m_szFolder, which is already up to date before each setText, so
// there is nothing to store.
void CFileSettingDlg::OnEnChangeFolderEdit() {}

void CFileSettingDlg::showEvent(QShowEvent* pEvent) {
  // Later shows skip the fill: a SetFolder made after the first show reaches GetFolder but not the
  // field.
  if (!m_bInitialised) {
    m_bInitialised = true;
    (void)OnInitDialog();
  }
  QDialog::showEvent(pEvent);
}
