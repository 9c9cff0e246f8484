#include <QMessageBox>
#include <string>

#include "app/CMainFrame.h"
#include "app/TallyScribeApp.h"
#include "settings/CFileSettingDlg.h"
#include "settings/CQtFolderPicker.h"
#include "settings/CSerialPortDlg.h"

namespace {

constexpr const char* kPortTitle = "Selection of the serial port";
constexpr const char* kFolderTitle = "Specifying the file creation folder";

// A failed step of a settings command: an error box without an owner, as the command's own.
void ShowError(const char* pszCaption, const char* pszText) {
  QMessageBox::critical(nullptr, pszCaption, pszText);
}

}  // namespace

void TallyScribeApp::OnSettingsPort() {
  CSerialPortDlg dialog(*m_platform.pPortList, MainFrame());
  std::string strPort;
  // The port the document uses, a command-line override included: OK without a change keeps
  // logging where it is.
  if (!m_runSettings.GetPort(strPort)) {
    return ShowError(kPortTitle, "I could not get the COM port information.");
  }
  if (!dialog.SetPort(strPort)) {
    return ShowError(kPortTitle, "I could not set the COM port information.");
  }
  if (dialog.exec() != QDialog::Accepted)
    return;
  if (!dialog.GetPort(strPort)) {
    return ShowError(kPortTitle, "I could not get the selected COM port information.");
  }
  if (!m_settings.SetPort(strPort)) {
    return ShowError(kPortTitle, "I could not save the selected COM port information.");
  }
  // The user's choice replaces a port given on the command line for the rest of the run.
  m_runSettings.DropPortOverride();
  if (m_pDoc)
    m_pDoc->ApplySettings();
}

void TallyScribeApp::OnSettingsFolder() {
  CQtFolderPicker systemPicker;
  CFileSettingDlg dialog(m_pFolderPicker ? *m_pFolderPicker : systemPicker, MainFrame());
  std::string strFolder;
  int bCompatOldVer = 0;
  // The values the document uses, overrides included: OK without a change keeps them.
  if (!m_runSettings.GetFolder(strFolder)) {
    return ShowError(kFolderTitle, "I could not get the file creation folder.");
  }
  if (!m_runSettings.GetCompatOldVer(bCompatOldVer)) {
    return ShowError(kFolderTitle,
                     "I could not get the compatibility setting of the output file name.");
  }
  if (!dialog.SetFolder(strFolder)) {
    return ShowError(kFolderTitle, "You could not set the file creation folder.");
  }
  if (!dialog.SetCompatOldVer(bCompatOldVer)) {
    return ShowError(kFolderTitle,
                     "I could not set the compatibility setting of the output file name.");
  }
  if (dialog.exec() != QDialog::Accepted)
    return;
  if (!dialog.GetFolder(strFolder)) {
    return ShowError(kFolderTitle, "I could not get the file creation folder.");
  }
  if (!m_settings.SetFolder(strFolder)) {
    return ShowError(kFolderTitle, "I could not save the file creation folder.");
  }
  // From here on the folder is the user's, whatever the command line said.
  m_runSettings.DropFolderOverride();
  if (!dialog.GetCompatOldVer(bCompatOldVer)) {
    return ShowError(kFolderTitle,
                     "I could not get the compatibility setting of the output file name.");
  }
  if (!m_settings.SetCompatOldVer(bCompatOldVer)) {
    return ShowError(kFolderTitle,
                     "I could not save the compatibility setting of the output file name.");
  }
  m_runSettings.DropCompatOldVerOverride();
  // An empty folder (an item without a path) reaches the document too; its store keeps the
  // folder in force rather than write to the root.
  if (m_pDoc)
    m_pDoc->ApplySettings();
}
