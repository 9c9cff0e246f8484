/*
 * Checks the About dialog's texts and layout, then that Enter and Escape each close it with their
 * own result code.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/qt/CAboutDlg.h"
#include "tests/app/qt/TestSuites.h"

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void textsIconAndLayout() {
    CAboutDlg dialog;
    QCOMPARE(dialog.windowTitle(), QString("TallyScribe Version"));
    QCOMPARE(dialog.TextLabel().text(), QString("TallyScribe Version 1.2"));
    QCOMPARE(dialog.TextLabel().textFormat(), Qt::PlainText);
    QCOMPARE(dialog.OkButton().text(), QString("OK"));
    QVERIFY(dialog.OkButton().isDefault());
    QVERIFY(!dialog.IconLabel().pixmap().isNull());

    // Icon left of the text, OK at the top right; the box is wider than high as 235 x 55
    // dialog units are.
    QVERIFY(dialog.IconLabel().geometry().right() < dialog.TextLabel().geometry().left());
    QVERIFY(dialog.TextLabel().geometry().right() < dialog.OkButton().geometry().left());
    QVERIFY(dialog.OkButton().geometry().right() < dialog.width());
    QVERIFY(dialog.OkButton().geometry().bottom() < dialog.height());
    // 235 / 55 is about 4.3, so a factor of 3 leaves slack for fonts and styles.
    QVERIFY(dialog.width() > 3 * dialog.height());
  }

  void keysEndIt_data() {
    QTest::addColumn<int>("nKey");
    QTest::addColumn<int>("nResult");
    // The casts match the columns' declared int type, which QtTest checks for each value added.
    QTest::newRow("Enter presses OK") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << int(QDialog::Rejected);
  }

  void keysEndIt() {
    QFETCH(int, nKey);
    QFETCH(int, nResult);
    CAboutDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, static_cast<Qt::Key>(nKey));
    // Polled, as the dialog may still be visible when keyClick returns; being a local object, it
    // still holds its result once hidden.
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), nResult);
  }
};

// The class is local to this source file, so callers get it as a plain QObject.
std::unique_ptr<QObject> CreateAboutTest() {
  return std::make_unique<AboutTest>();
}

#include "AboutTest.moc"
