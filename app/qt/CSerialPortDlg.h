#pragma once

#include <QDialog>
#include <string>
#include <string_view>

#include "app/CSettingsUi.h"
#include "platform/PortList.h"

class QComboBox;
class QLabel;
class QPushButton;
class QShowEvent;

// Settings > Port: a modal choice among the serial ports the system lists, or a port name
// or path typed into the field. Preset with SetPort; after Accepted, GetPort gives the
// chosen port's name.
//
// Window thread only. The port list must outlive the dialog.
class CSerialPortDlg : public QDialog, public CPortDialog {
  Q_OBJECT

 public:
  explicit CSerialPortDlg(const CPortList& portList, QWidget* pParent = nullptr);

  // false above the platform's port-name limit; nothing changes then.
  bool SetPort(std::string_view strPort) override;
  bool GetPort(std::string& strPort) const override;
  bool DoModal() override { return exec() == QDialog::Accepted; }

  // Fills the list with the system's ports, sorted without regard to letter case. Each entry
  // shows the name and any description; the name alone is what is chosen. false when the
  // list could not be read, and then the list stays empty.
  bool FillPortList();
  // Runs once, as the dialog is first shown: fills the list and selects the preset port when
  // the list holds that exact name (letter case aside); a preset port the list lacks is shown
  // in the field as typed. OK is enabled only while an entry is chosen or a name typed.
  bool OnInitDialog();
  // OK: takes the chosen entry's name, or the typed name, and ends with Accepted; with
  // neither the dialog stays open.
  void OnOK();
  void OnCbnSelchangePortCombo();
  // The user typed into the field: OK becomes the default button, so Enter takes the typed
  // port.
  void OnTyped();

  QComboBox* PortCombo() const { return m_pPortCombo; }
  QPushButton* OkButton() const { return m_pOkButton; }
  QPushButton* CancelButton() const { return m_pCancelButton; }
  QLabel* PortLabel() const { return m_pLabel; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* pEvent) override;

 private:
  int FindEntry(const QString& strName) const;
  // The name the field holds now: the chosen entry's name, or the text typed; empty for none.
  QByteArray ChosenName() const;

  const CPortList& m_portList;
  std::string m_strPort;
  QComboBox* m_pPortCombo;
  QPushButton* m_pOkButton;
  QPushButton* m_pCancelButton;
  QLabel* m_pLabel;
  bool m_bInitialised = false;
};
