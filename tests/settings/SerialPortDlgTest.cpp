/*
 * Runs the serial port dialog against a fake port list and checks what a user would see and get
 * back from it. A test fills the fake's ports, builds the dialog on that fake, stores a name with
 * SetPort where one matters, then shows the window and looks at the combo box and buttons. GetPort
 * afterwards tells which name the dialog holds. Each test builds its own fake and dialog, so no
 * state passes between them.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>

#include "platform/SerialDevice.h"
#include "settings/CSerialPortDlg.h"
#include "tests/settings/UiTestSupport.h"

namespace {

// Leaves the description empty, so an entry's text is the bare port name.
std::vector<CPortInfo> Ports(const QStringList& names) {
  std::vector<CPortInfo> ports;
  for (const QString& strName : names)
    ports.push_back({strName.toStdString(), ""});
  return ports;
}

QStringList Entries(const QComboBox& combo) {
  QStringList entries;
  for (int i = 0; i < combo.count(); ++i)
    entries.append(combo.itemText(i));
  return entries;
}

}  // namespace

class SerialPortDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test pairs this slot with the test of the same name without _data and runs that test once
  // per row.
  void listIsSortedAndOnlyTheExactStoredNameIsSelected_data() {
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("selected");  // empty: nothing selected
    // Order goes by character, not by number: COM10 comes before COM2 because '1' sorts before
    // '2'.
    QTest::newRow("stored port listed") << QStringList{"COM2", "COM10", "COM1"} << "COM1"
                                        << QStringList{"COM1", "COM10", "COM2"} << "COM1";
    // COM10 begins with COM1 but is another port, so a search by prefix would select the wrong
    // device.
    QTest::newRow("only a longer name begins with it")
        << QStringList{"COM2", "COM10"} << "COM1" << QStringList{"COM10", "COM2"} << "";
    QTest::newRow("other letter case")
        << QStringList{"COM3", "COM1"} << "com3" << QStringList{"COM1", "COM3"} << "COM3";
    // With case ignored, ttyACM1 comes first and the final digit decides between the other two;
    // plain byte order would put TTYUSB0 at the top.
    QTest::newRow("letter case does not sort")
        << QStringList{"ttyUSB1", "TTYUSB0", "ttyACM1"} << "ttyusb0"
        << QStringList{"ttyACM1", "TTYUSB0", "ttyUSB1"} << "TTYUSB0";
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
    QCOMPARE(dialog.PortCombo()->currentText(), selected);
    // OK is usable exactly when an entry is selected.
    QCOMPARE(dialog.OkButton()->isEnabled(), !selected.isEmpty());
  }

  void choosingAnEntryEnablesOkAndOkTakesTheNameAlone() {
    CFakePortList portList;
    // Given in the reverse of sorted order: ttyS4 sorts before ttyUSB0, so ttyUSB0 ends up at
    // index 1.
    portList.m_ports = {{"ttyUSB0", "FT232R USB UART (FTDI)"}, {"ttyS4", ""}};
    CSerialPortDlg dialog(portList);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.OkButton()->isEnabled());
    QCOMPARE(dialog.PortCombo()->itemText(1), QString("ttyUSB0 \u2014 FT232R USB UART (FTDI)"));

    dialog.PortCombo()->setFocus();
    // No name was stored, so nothing is selected until End moves to the last entry.
    QTest::keyClick(dialog.PortCombo(), Qt::Key_End);
    QCOMPARE(dialog.PortCombo()->currentIndex(), 1);
    QVERIFY(dialog.OkButton()->isEnabled());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    // Only the name comes back; the dash and the description belong to the entry's display text.
    QCOMPARE(strPort, std::string("ttyUSB0"));
  }

  void withoutAChoiceOkKeepsItOpenAndEnterCancels() {
    CFakePortList portList;
    portList.m_ports = Ports({"COM1"});
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("COM7"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // COM7 is not listed, so OK is disabled and a click on it would do nothing. Calling the
    // handler directly reaches its own check for a missing choice.
    dialog.OnOK();
    QVERIFY(dialog.isVisible());
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    QCOMPARE(strPort, std::string("COM7"));

    // Cancel is the default button: Enter never confirms a port.
    QVERIFY(dialog.CancelButton()->isDefault());
    // A QDialog can make an autoDefault button the default when it gets the focus, so both flags
    // have to be off.
    QVERIFY(!dialog.OkButton()->isDefault() && !dialog.OkButton()->autoDefault());
    // Selects a listed port first, so that the rejected result comes from Enter and not from a
    // missing choice.
    dialog.PortCombo()->setCurrentIndex(0);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void unreadableListStaysEmpty() {
    CFakePortList portList;
    portList.m_ports = Ports({"COM1", "COM2"});
    // The fake still holds two ports, so an empty list can only come from the failed read.
    portList.m_bReadable = false;
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("COM1"));
    QVERIFY(!dialog.FillPortList());
    QCOMPARE(dialog.PortCombo()->count(), 0);
    dialog.show();
    QCOMPARE(dialog.PortCombo()->count(), 0);
    QVERIFY(!dialog.OkButton()->isEnabled());
  }

  void setPortKeepsThePlatformLimit() {
    CFakePortList portList;
    CSerialPortDlg dialog(portList);
    const std::string strLongest(kMaxPortName, 'p');
    QVERIFY(dialog.SetPort(strLongest));
    QVERIFY(!dialog.SetPort(strLongest + "p"));
    std::string strPort;
    QVERIFY(dialog.GetPort(strPort));
    // The refused name, one character too long, left the stored one as it was.
    QCOMPARE(strPort, strLongest);
  }

  void textsAndLayoutFollowTheTemplate() {
    CFakePortList portList;
    CSerialPortDlg dialog(portList);
    QCOMPARE(dialog.windowTitle(), QString("Selection of the serial port"));
    QCOMPARE(dialog.PortLabel()->text(), QString("Port :"));
    QCOMPARE(dialog.OkButton()->text(), QString("OK"));
    QCOMPARE(dialog.CancelButton()->text(), QString("Cancel"));
    QVERIFY(!dialog.PortCombo()->isEditable());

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
    // 187 / 52 is about 3.6, so a ratio above 3 checks the template's shape without fixing pixel
    // sizes.
    QVERIFY(dialog.width() > 3 * dialog.height());
  }
};

// Hands the test out as a plain QObject, so the class itself can stay inside this source file.
std::unique_ptr<QObject> CreateSerialPortDlgTest() {
  return std::make_unique<SerialPortDlgTest>();
}

#include "SerialPortDlgTest.moc"
