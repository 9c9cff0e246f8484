#pragma once

#include <QDialog>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/CSettingsUi.h"
#include "app/qt/CFolderPicker.h"
#include "platform/Limits.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

// Settings > Folder: the output folder, chosen only through the folder browse, and the
// old-version naming flag. Preset with SetFolder and SetCompatOldVer; after Accepted the
// getters give what the user chose.
//
// Window thread only. The picker must outlive the dialog.
class CFileSettingDlg : public QDialog, public CFolderDialog {
  Q_OBJECT

 public:
  explicit CFileSettingDlg(CFolderPicker& picker, QWidget* pParent = nullptr);

  // false above 260 characters; nothing changes then.
  bool SetFolder(std::string_view strFolder) override;
  bool GetFolder(std::string& strFolder) const override;
  bool SetCompatOldVer(int bCompatOldVer) override;
  bool GetCompatOldVer(int& bCompatOldVer) const override;
  bool DoModal() override { return exec() == QDialog::Accepted; }

  // Runs once, as the dialog is first shown: the read-only field shows the folder, the box
  // is ticked for any non-zero flag.
  bool OnInitDialog();
  // "Reference…": a chosen folder replaces the shown one; an item without a path empties
  // it; a cancelled browse changes nothing.
  void OnBnClickedBrowse();
  // The flag becomes exactly 1 or 0 once the box is clicked; until then it keeps its value.
  void OnBnClickedCompatOldVer();
  void OnEnChangeFolderEdit();

  QPushButton* OkButton() const { return m_pOk; }
  QPushButton* CancelButton() const { return m_pCancel; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QLineEdit* FolderEdit() const { return m_pFolderEdit; }
  QCheckBox* CompatOldVerCheck() const { return m_pCompatOldVer; }
  QLabel* NoteLabel() const { return m_pNote; }
  QLabel* FolderLabel() const { return m_pLabel; }

 protected:
  void showEvent(QShowEvent* pEvent) override;

 private:
  CFolderPicker& m_picker;
  std::string m_szFolder;  // at most kMaxPath bytes
  int m_bCompatOldVer = 0;
  QPushButton* m_pOk;
  QPushButton* m_pCancel;
  QLabel* m_pNote;
  QLabel* m_pLabel;
  QCheckBox* m_pCompatOldVer;
  QLineEdit* m_pFolderEdit;
  QPushButton* m_pBrowse;
  bool m_bInitialised = false;
};
