#include <QComboBox>
#include <QScreen>
#include <QTest>

#include "app/qt/CSerialPortDlg.h"
#include "tests/app/qt/UiTestSupport.h"

// Not a test: scripts/screenshot.sh runs it on a real X server with a window manager to take
// docs/port-dialog.png, the port dialog with its list open on a stable by-id name.
class PortDlgShot : public QObject {
  Q_OBJECT

 private slots:
  void take() {
    const QString strOut = qEnvironmentVariable("TALLYSCRIBE_SHOT");
    if (strOut.isEmpty())
      QSKIP("TALLYSCRIBE_SHOT names no file");
    CFakePortList portList;
    portList.m_ports = {
        {"ttyS4", ""},
        {"ttyUSB0", "FT232R USB UART (FTDI)"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0", "ttyUSB0"},
    };
    CSerialPortDlg dialog(portList);
    QVERIFY(dialog.SetPort("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1ABC-if00-port0"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.PortCombo()->showPopup();
    QTest::qWait(1000);  // the window manager frames and paints; only a picture depends on it
    const QRect frame = dialog.frameGeometry().adjusted(-8, -8, 260, 120);
    QScreen* pScreen = dialog.screen();
    const QPixmap shot =
        pScreen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QVERIFY(shot.save(strOut));
    dialog.PortCombo()->hidePopup();
  }
};

std::unique_ptr<QObject> CreatePortDlgShot() {
  return std::make_unique<PortDlgShot>();
}

#include "PortDlgShot.moc"
