/*
 * Runs the two settings commands by handing the shared command steps in m_core a set of Qt
 * dialogs. Each command builds a CQtSettingsUi on the stack, from which the steps can obtain a
 * dialog behind the CPortDialog or CFolderDialog interface. The wrappers pass each call straight
 * to the Qt dialog they hold, so values and results reach the steps unchanged.
 */
#include <QMessageBox>
#include <memory>
#include <string>
#include <string_view>

#include "app/CSettingsUi.h"
#include "app/qt/CFileSettingDlg.h"
#include "app/qt/CMainFrame.h"
#include "app/qt/CQtFolderPicker.h"
#include "app/qt/CSerialPortDlg.h"
#include "app/qt/QtText.h"
#include "app/qt/TallyScribeApp.h"

namespace {

class CQtPortDialog : public CPortDialog {
 public:
  CQtPortDialog(const CPortList& portList, QWidget* pParent) : m_dialog(portList, pParent) {}
  bool SetPort(std::string_view strPort) override { return m_dialog.SetPort(strPort); }
  bool GetPort(std::string& strPort) const override { return m_dialog.GetPort(strPort); }
  bool DoModal() override { return m_dialog.exec() == QDialog::Accepted; }

 private:
  // Held by value although it has a Qt parent: the wrapper must go before that parent, which would
  // otherwise delete a member.
  CSerialPortDlg m_dialog;
};

class CQtFolderDialog : public CFolderDialog {
 public:
  // A null picker selects this wrapper's own system picker; a given one is only referenced and
  // must outlive the dialog.
  CQtFolderDialog(CFolderPicker* pPicker, QWidget* pParent)
      : m_dialog(pPicker ? *pPicker : m_systemPicker, pParent) {}
  bool SetFolder(std::string_view strFolder) override { return m_dialog.SetFolder(strFolder); }
  bool GetFolder(std::string& strFolder) const override { return m_dialog.GetFolder(strFolder); }
  bool SetCompatOldVer(int bCompatOldVer) override {
    return m_dialog.SetCompatOldVer(bCompatOldVer);
  }
  bool GetCompatOldVer(int& bCompatOldVer) const override {
    return m_dialog.GetCompatOldVer(bCompatOldVer);
  }
  bool DoModal() override { return m_dialog.exec() == QDialog::Accepted; }

 private:
  CQtFolderPicker m_systemPicker;  // before the dialog, which keeps a reference to it
  CFileSettingDlg m_dialog;
};

// The Qt window's dialogs and error box for the shared command steps.
class CQtSettingsUi : public CSettingsUi {
 public:
  CQtSettingsUi(const CPortList& portList, CFolderPicker* pPicker, QWidget* pParent)
      : m_portList(portList), m_pPicker(pPicker), m_pParent(pParent) {}

  // The caller owns the returned wrapper, and destroying it also takes the dialog off its parent's
  // child list.
  std::unique_ptr<CPortDialog> CreatePortDialog() override {
    return std::make_unique<CQtPortDialog>(m_portList, m_pParent);
  }
  std::unique_ptr<CFolderDialog> CreateFolderDialog() override {
    return std::make_unique<CQtFolderDialog>(m_pPicker, m_pParent);
  }
  void ShowError(std::string_view strCaption, std::string_view strText) override {
    QMessageBox::critical(nullptr, FromBytes(strCaption), FromBytes(strText));
  }

 private:
  const CPortList& m_portList;
  CFolderPicker* m_pPicker;
  QWidget* m_pParent;
};

}  // namespace

// The ui object lives only for this call, so the steps must not keep a reference to it.
void TallyScribeApp::OnSettingsPort() {
  CQtSettingsUi ui(*m_platform.pPortList, m_pFolderPicker, MainFrame());
  m_core.OnSettingsPort(ui);
}

void TallyScribeApp::OnSettingsFolder() {
  CQtSettingsUi ui(*m_platform.pPortList, m_pFolderPicker, MainFrame());
  m_core.OnSettingsFolder(ui);
}
