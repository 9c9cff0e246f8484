/*
 * Drives the serial port dialog with real key and mouse events over a fake port list, and checks
 * what it shows, when OK is enabled and which port it hands back. A case fills the fake list,
 * builds the dialog on it, stores a port with SetPort where one matters, and then shows it. After
 * the user's part is played, the dialog's result tells how it closed and GetPort tells which name
 * it holds. The data tables feed the methods of the same name, one run per row.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>
#include <string>

#include "app/qt/CSerialPortDlg.h"
#include "platform/SerialDevice.h"
#include "tests/app/qt/UiTestSupport.h"

namespace {

// Entries without a description: the dialog shows those as the bare name, so the tables can use
// one spelling for what the system reports and what the list displays.
std::vector<CPortInfo> Ports(const QStringList& names) {
  std::vector<CPortInfo> ports;
  for (const QString& strName : names)
    ports.push_back({strName.toStdString(), ""});
  return ports;
}

// Reads the display texts from top to bottom, so one comparison covers both content and order.
QStringList Entries(const QComboBox& combo) {
  QStringList entries;
  for (int i = 0; i < combo.count(); ++i)
    entries.append(combo.itemText(i));
  return entries;
}

}  // namespace

// The slots build their own list and dialog and share no members, so they can run in any order or
// alone.
class SerialPortDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void listIsSortedAndOnlyTheExactStoredNameIsSelected_data() {
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("selected");  // empty: nothing selected
    // Names sort as text, not by number: COM10 comes before COM2 because '1' is less than '2'.
    QTest::newRow("stored port listed") << QStringList{"COM2", "COM10", "COM1"} << "COM1"
                                        << QStringList{"COM1", "COM10", "COM2"} << "COM1";
    // A search by prefix would pick COM10 for the stored COM1. Nothing may be selected here, while
    // COM1 itself stays in the field.
    QTest::newRow("only a longer name begins with it")
        << QStringList{"COM2", "COM10"} << "COM1" << QStringList{"COM10", "COM2"} << "";
    QTest::newRow("a stable path listed")
        << QStringList{"ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1-if00-port0"}
        << "/dev/serial/by-id/usb-FTDI_A1-if00-port0"
        << QStringList{"/dev/serial/by-id/usb-FTDI_A1-if00-port0", "ttyUSB0"}
        << "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
    // The match ignores case, and the field then takes the spelling of the list: stored com3 is
    // shown as COM3.
    QTest::newRow("other letter case")
        << QStringList{"COM3", "COM1"} << "com3" << QStringList{"COM1", "COM3"} << "COM3";
    // A case-sensitive sort would put TTYUSB0 first, since capitals precede small letters.
    // Ignoring case, A comes before U, and then 0 before 1.
    QTest::newRow("letter case does not sort")
        << QStringList{"ttyUSB1", "TTYUSB0", "ttyACM1"} << "ttyusb0"
        << QStringList{"ttyACM1", "TTYUSB0", "ttyUSB1"} << "TTYUSB0";
    // A lone port is not preselected; the user has to choose it.
    QTest::newRow("nothing stored") << QStringList{"COM1"} << "" << QStringList{"COM1"} << "";
    QTest::newRow("empty names are left out")
        << QStringList{"", "COM1"} << "" << QStringList{"COM1"} << "";
  }

  void listIsSortedAndOnlyTheExactStoredNameIsSelected() {
    QFETCH(QStringList, system);
    QFETCH(QString, stored);
    QFETCH(QStringList, shown);
    QFETCH(QString, selected);
    CFakePortList portList;
    portList.m_ports = Ports(system);
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort(stored.toStdString()));
    dialog.show();

    QCOMPARE(Entries(*dialog.PortCombo()), shown);
    // The index is -1 when no entry is selected, which the table writes as an empty string.
    const int nSelected = dialog.PortCombo()->currentIndex();
    QCOMPARE(nSelected < 0 ? QString() : dialog.PortCombo()->itemText(nSelected), selected);
    // A stored port that is not listed is still shown, as it is named, and can be kept.
    QCOMPARE(dialog.PortCombo()->currentText(), selected.isEmpty() ? stored : selected);
    // OK depends on the field having a name, not on a selected entry: the unlisted COM1 leaves it
    // enabled, the rows with nothing stored do not.
    QCOMPARE(dialog.OkButton()->isEnabled(), !stored.isEmpty());
  }

  void choosingAnEntryEnablesOkAndOkTakesTheNameAlone() {
    CFakePortList portList;
    portList.m_ports = {{"ttyUSB0", "FT232R USB UART (FTDI)"}, {"ttyS4", ""}};
    CSerialPortDlg dialog(portList);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.OkButton()->isEnabled());
    // Second in the list although reported first: ttyS4 sorts before ttyUSB0. The dash and
    // description are display text, which GetPort must not return.
    QCOMPARE(dialog.PortCombo()->itemText(1), QString("ttyUSB0 \u2014 FT232R USB UART (FTDI)"));

    dialog.PortCombo()->setFocus();
    // Nothing is selected at first, so the first Down reaches index 0 and the second index 1.
    QTest::keyClick(dialog.PortCombo(), Qt::Key_Down);
    QTest::keyClick(dialog.PortCombo(), Qt::Key_Down);
    QCOMPARE(dialog.PortCombo()->currentIndex(), 1);
    QVERIFY(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    QCOMPARE(strPort, std::string("ttyUSB0"));
  }

  void withoutAChoiceOkKeepsItOpen() {
    CFakePortList portList;
    portList.m_ports = Ports({"COM1"});
    CSerialPortDlg dialog(portList);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.OkButton()->isEnabled());
    // Called directly because a disabled button takes no click. The handler has to refuse an empty
    // choice by itself, not rely on the button state.
    dialog.OnOK();
    QVERIFY(dialog.isVisible());
    QTest::keyClicks(dialog.PortCombo()->lineEdit(), "   ");
    QVERIFY2(!dialog.OkButton()->isEnabled(), "blanks are no name");
    dialog.OnOK();
    QVERIFY(dialog.isVisible());
    std::string strPort;
    // GetPort succeeds even with nothing chosen; the empty name is what tells the caller so.
    QVERIFY(dialog.GetPort(strPort));
    QCOMPARE(strPort, std::string());
  }

  void aTypedNameIsTaken_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("port");
    QTest::newRow("a path the list lacks") << "/dev/serial/by-id/usb-X-if00"
                                           << "/dev/serial/by-id/usb-X-if00";
    QTest::newRow("a kernel name, blanks trimmed") << " ttyUSB1 "
                                                   << "ttyUSB1";
    // A user may paste what an entry displays. The name before the dash must come out, as if the
    // entry had been selected.
    QTest::newRow("an entry's whole text gives its name") << "ttyUSB0 \u2014 FT232R USB UART (FTDI)"
                                                          << "ttyUSB0";
  }

  void aTypedNameIsTaken() {
    QFETCH(QString, typed);
    QFETCH(QString, port);
    CFakePortList portList;
    portList.m_ports = {{"ttyUSB0", "FT232R USB UART (FTDI)"}};
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("ttyUSB0"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.PortCombo()->currentIndex(), 0);
    // With the old name selected, the new text replaces it; otherwise it would be added to
    // ttyUSB0.
    dialog.PortCombo()->lineEdit()->selectAll();
    // Text that does not survive the trip through Latin-1, such as the dash, cannot be typed with
    // keyClicks.
    if (QString::fromLatin1(typed.toLatin1()) == typed) {
      QTest::keyClicks(dialog.PortCombo()->lineEdit(), typed);
    } else {
      dialog.PortCombo()->lineEdit()->insert(typed);  // pasted: the test keyboard is ASCII
    }
    QVERIFY(dialog.OkButton()->isEnabled());
    // An editable combo box can add typed text to its list; this one must not, so the single entry
    // stays single.
    QCOMPARE(dialog.PortCombo()->count(), 1);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    QCOMPARE(QString::fromStdString(strPort), port);
  }

  // Enter presses the button that has the focus, as on Windows; elsewhere it presses Cancel,
  // the default button, so Enter in the port field never confirms a port by accident.
  void enterPressesTheFocusedButton_data() {
    // strFocus lists the stops of the focus, separated by commas. The key goes to the last one.
    QTest::addColumn<QString>("strFocus");
    QTest::addColumn<int>("nKey");
    QTest::addColumn<int>("nResult");
    QTest::newRow("Enter on OK") << "ok" << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter on OK") << "ok" << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Enter on Cancel") << "cancel" << int(Qt::Key_Return) << int(QDialog::Rejected);
    QTest::newRow("Enter in the port field")
        << "combo" << int(Qt::Key_Return) << int(QDialog::Rejected);
    // A focused push button can become the dialog's default. Once the focus has left OK, Cancel
    // must be the default again, or this Enter would accept.
    QTest::newRow("Enter on the field after OK had the focus")
        << "ok,combo" << int(Qt::Key_Return) << int(QDialog::Rejected);
    QTest::newRow("Escape") << "ok" << int(Qt::Key_Escape) << int(QDialog::Rejected);
  }

  void enterPressesTheFocusedButton() {
    QFETCH(QString, strFocus);
    QFETCH(int, nKey);
    QFETCH(int, nResult);
    CFakePortList portList;
    portList.m_ports = Ports({"ttyUSB0", "ttyUSB1"});
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("ttyUSB1"));
    dialog.show();
    // Waits for an active window, not just an exposed one: without activation there is no focus
    // widget to send Tab to.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.CancelButton()->isDefault());
    const std::map<QString, QWidget*> controls = {
        {"ok", dialog.OkButton()},
        {"cancel", dialog.CancelButton()},
        {"combo", dialog.PortCombo()},
    };
    // Through the tab chain, as a user moves the focus, so each button sees its focus change.
    QWidget* pFocus = nullptr;
    for (const QString& strStep : strFocus.split(',')) {
      pFocus = controls.at(strStep);
      // Ten steps at most, so that a control missing from the tab chain fails the comparison below
      // and does not loop forever.
      for (int i = 0; i < 10 && QApplication::focusWidget() != pFocus; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), pFocus);
    }

    QTest::keyClick(pFocus, static_cast<Qt::Key>(nKey));
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), nResult);
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    // ttyUSB1 was stored and nobody edited the field, so the name is the same after OK and after
    // Cancel.
    QCOMPARE(strPort, std::string("ttyUSB1"));
  }

  // Once the user has typed into the field, Enter takes the typed port as OK does; Enter on a
  // focused button still presses that button, and with nothing left to take it does nothing.
  void enterAfterTypingTakesTheTypedPort_data() {
    // A strTyped of "\b" stands for erasing the field and is sent as a Backspace key, not as text.
    QTest::addColumn<QString>("strTyped");
    QTest::addColumn<int>("nKey");
    QTest::addColumn<bool>("bToCancel");
    QTest::addColumn<int>("nResult");  // -1: the dialog stays open
    QTest::addColumn<QString>("strPort");
    QTest::newRow("a typed path") << "/dev/serial/by-id/usb-A" << int(Qt::Key_Return) << false
                                  << int(QDialog::Accepted) << "/dev/serial/by-id/usb-A";
    QTest::newRow("keypad Enter") << "ttyACM3" << int(Qt::Key_Enter) << false
                                  << int(QDialog::Accepted) << "ttyACM3";
    QTest::newRow("typed, then all erased")
        << "\b" << int(Qt::Key_Return) << false << -1 << "ttyUSB1";
    // Typing does not turn Enter into OK everywhere: on Cancel it still rejects, and the typed
    // ttyACM3 is dropped for the stored ttyUSB1.
    QTest::newRow("typed, then Enter on Cancel")
        << "ttyACM3" << int(Qt::Key_Return) << true << int(QDialog::Rejected) << "ttyUSB1";
  }

  void enterAfterTypingTakesTheTypedPort() {
    QFETCH(QString, strTyped);
    QFETCH(int, nKey);
    QFETCH(bool, bToCancel);
    QFETCH(int, nResult);
    QFETCH(QString, strPort);
    CFakePortList portList;
    portList.m_ports = Ports({"ttyUSB0", "ttyUSB1"});
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("ttyUSB1"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* pField = dialog.PortCombo()->lineEdit();
    pField->setFocus();
    // Everything is selected, so typing replaces ttyUSB1 and a single Backspace empties the field.
    pField->selectAll();
    if (strTyped == "\b")
      QTest::keyClick(pField, Qt::Key_Backspace);
    else
      QTest::keyClicks(pField, strTyped);
    QWidget* pTarget = pField;
    if (bToCancel) {
      for (int i = 0; i < 10 && QApplication::focusWidget() != dialog.CancelButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      // The cast gives both sides the same pointer type, which QCOMPARE needs.
      QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.CancelButton()));
      pTarget = dialog.CancelButton();
    }

    QTest::keyClick(pTarget, static_cast<Qt::Key>(nKey));
    if (nResult < 0) {
      QVERIFY(dialog.isVisible());  // the key is handled within keyClick
      // Closes the dialog that stayed open. The erased text was never confirmed, so GetPort below
      // must still give ttyUSB1.
      dialog.reject();
    } else {
      QTRY_VERIFY(!dialog.isVisible());
      QCOMPARE(dialog.result(), nResult);
    }
    std::string strChosen;
    QVERIFY(dialog.GetPort(strChosen));
    QCOMPARE(QString::fromStdString(strChosen), strPort);
  }

  void unreadableListStaysEmpty() {
    CFakePortList portList;
    portList.m_ports = Ports({"COM1", "COM2"});
    // The fake holds two ports but fails to read, so any entry in the box would come from a list
    // that was reported as unreadable.
    portList.m_bReadable = false;
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("COM1"));
    QVERIFY(!dialog.FillPortList());
    QCOMPARE(dialog.PortCombo()->count(), 0);
    dialog.show();
    QCOMPARE(dialog.PortCombo()->count(), 0);
    QVERIFY2(dialog.OkButton()->isEnabled(), "the stored port is shown and can be kept");
    QCOMPARE(dialog.PortCombo()->currentText(), QString("COM1"));
  }

  void setPortKeepsThePlatformLimit() {
    CFakePortList portList;
    CSerialPortDlg dialog(portList);
    // Tests both sides of the limit: kMaxPortName characters are accepted, one more is refused,
    // and the refused name leaves the accepted one in place.
    const std::string strLongest(kMaxPortName, 'p');
    QVERIFY(dialog.SetPort(strLongest));
    QVERIFY(!dialog.SetPort(strLongest + "p"));
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    QCOMPARE(strPort, strLongest);
  }

  void textsAndLayoutFollowTheTemplate() {
    CFakePortList portList;
    CSerialPortDlg dialog(portList);
    QCOMPARE(dialog.windowTitle(), QString("Selection of the serial port"));
    QCOMPARE(dialog.PortLabel()->text(), QString("Port :"));
    QCOMPARE(dialog.OkButton()->text(), QString("OK"));
    QCOMPARE(dialog.CancelButton()->text(), QString("Cancel"));
    QVERIFY(dialog.PortCombo()->isEditable());

    // Label at the top left, the list under it; OK above Cancel at the right; 187 x 52 units.
    const QRect label = dialog.PortLabel()->geometry();
    const QRect combo = dialog.PortCombo()->geometry();
    const QRect ok = dialog.OkButton()->geometry();
    const QRect cancel = dialog.CancelButton()->geometry();
    QVERIFY(label.bottom() < combo.top());
    QVERIFY(label.left() < combo.left());
    QVERIFY(combo.right() < ok.left());
    QCOMPARE(ok.left(), cancel.left());
    QVERIFY(ok.bottom() < cancel.top());
    QVERIFY(cancel.bottom() < dialog.height() && ok.right() < dialog.width());
    // 187 by 52 units is a ratio of about 3.6, so the width must exceed three times the height
    // whatever the font makes of a unit.
    QVERIFY(dialog.width() > 3 * dialog.height());
  }
};

// The class is defined in this source only, so the caller gets it as a plain QObject and owns it.
std::unique_ptr<QObject> CreateSerialPortDlgTest() {
  return std::make_unique<SerialPortDlgTest>();
}

#include "SerialPortDlgTest.moc"
