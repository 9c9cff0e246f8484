#include <QPrinter>
#include <QScreen>
#include <QTest>

#include "app/qt/CMainFrame.h"
#include "tests/app/qt/TestSuites.h"
#include "tests/support/CFakeLineSource.h"

// The frame on a screen smaller than 1024 x 700: 1366 x 768 at 125 % (small-screen.json,
// given to the offscreen platform by CTest).
class SmallScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void frameFitsTheScreenCentred() {
    CFakeLineSource source;
    QPrinter printer;
    CMainFrame frame(source, printer);
    const QRect area = frame.screen()->availableGeometry();
    QVERIFY2(area.height() < 700, "run through CTest, on the small screen");
    frame.ShowPlaced(QSize(1024, 700));
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The title, the menus and the status bar all stay on the screen.
    QTRY_VERIFY2(area.contains(frame.frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(frame.frameGeometry().x())
                                .arg(frame.frameGeometry().y())
                                .arg(frame.frameGeometry().width())
                                .arg(frame.frameGeometry().height())));
    QCOMPARE(frame.frameGeometry().width(), 1024);  // the width fits: kept
    QCOMPARE(frame.frameGeometry().height(), area.height());
    QVERIFY(qAbs(frame.frameGeometry().center().x() - area.center().x()) <= 1);
  }
};

std::unique_ptr<QObject> CreateSmallScreenTest() {
  return std::make_unique<SmallScreenTest>();
}

#include "SmallScreenTest.moc"
