/*
 * Drives the folder settings dialog through its own widgets, with simulated clicks and keys, and
 * checks what its getters give back. Each test builds a new dialog over a scripted picker, so a
 * browse takes the next prepared answer and records how it was called. Values go in through
 * SetFolder and SetCompatOldVer, most often before the dialog is shown. The checks then compare
 * the stored value and, where it matters, the widget, since the two could drift apart.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <map>
#include <string>

#include "app/qt/CFileSettingDlg.h"
#include "tests/app/qt/UiTestSupport.h"

namespace {

// The getter's result is dropped and the string starts empty, so a getter that wrote nothing would
// read as an empty folder.
std::string Folder(const CFileSettingDlg& dialog) {
  std::string strFolder;
  (void)dialog.GetFolder(strFolder);
  return strFolder;
}

// Starts at -1, a value no test expects, so a getter that leaves the flag alone shows up as a
// mismatch instead of passing for 0.
int Flag(const CFileSettingDlg& dialog) {
  int bFlag = -1;
  (void)dialog.GetCompatOldVer(bFlag);
  return bFlag;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test. A slot whose
// name ends in _data fills the rows for the slot of the same name without that ending. There is no
// init slot and no member, so nothing carries over between tests.
class FileSettingDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void opensWithTheStoredValuesAndCannotBeTypedInto() {
    CScriptedPicker picker;
    CFileSettingDlg dialog(picker);
    QVERIFY(dialog.SetFolder("/srv/tally"));
    // 7 is neither 0 nor 1: the box must show any nonzero flag as ticked, while the stored number
    // must not be turned into 1.
    QVERIFY(dialog.SetCompatOldVer(7));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.FolderEdit()->text(), QString("/srv/tally"));
    QVERIFY(dialog.CompatOldVerCheck()->isChecked());
    QCOMPARE(Flag(dialog), 7);  // kept as stored until the box is clicked

    QVERIFY(dialog.FolderEdit()->isReadOnly());
    dialog.FolderEdit()->setFocus();
    // Letters and Backspace are both sent, because a field has to refuse insertion as well as
    // deletion to count as read-only.
    QTest::keyClicks(dialog.FolderEdit(), "xyz");
    QTest::keyClick(dialog.FolderEdit(), Qt::Key_Backspace);
    QCOMPARE(dialog.FolderEdit()->text(), QString("/srv/tally"));
    QCOMPARE(Folder(dialog), std::string("/srv/tally"));
  }

  void browseOutcomes() {
    CScriptedPicker picker;
    using EResult = CFolderPicker::EResult;
    // One answer for each step below, in the same order. The third path has 261 characters, one
    // more than the limit of 260.
    picker.m_answers = {{EResult::kFolder, "/data/b"},
                        {EResult::kCancelled, ""},
                        {EResult::kFolder, std::string(261, 'x')},
                        {EResult::kNoPath, ""},
                        {EResult::kFolder, "/data/c"}};
    CFileSettingDlg dialog(picker);
    QVERIFY(dialog.SetFolder("/data/a"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    const struct {
      const char* pszCase;
      const char* pszFolder;
    } steps[] = {
        {"a folder replaces the shown one", "/data/b"},
        {"a cancelled browse keeps the last folder chosen", "/data/b"},
        {"a path too long for the record is no choice", "/data/b"},
        {"an item without a path empties the folder", ""},
        {"a folder after an empty one", "/data/c"},
    };
    // All steps use the same dialog, so each expected folder builds on the step before; reordering
    // the rows means reordering the answers and the initial folders too.
    for (const auto& step : steps) {
      // A path too long says why in a box over the dialog, which stays open.
      const bool bTooLong = std::string(step.pszCase).find("too long") != std::string::npos;
      QString strBoxText;
      QWidget* pBoxParent = nullptr;
      if (bTooLong) {
        // Set up before the click, because the click does not return until the box has been
        // closed. Text and parent are copied out here, while the box still exists.
        WhenModal<QMessageBox>([&](QMessageBox& box) {
          strBoxText = box.text();
          pBoxParent = box.parentWidget();
          box.accept();
        });
      }
      QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
      QVERIFY2(Folder(dialog) == step.pszFolder, step.pszCase);
      QVERIFY2(dialog.FolderEdit()->text() == step.pszFolder, step.pszCase);
      QVERIFY2(dialog.isVisible(), step.pszCase);
      if (bTooLong) {
        QVERIFY2(strBoxText.contains("261 characters, more than the 260") &&
                     strBoxText.contains(QString(261, 'x')),
                 qPrintable(strBoxText));
        QCOMPARE(pBoxParent, static_cast<QWidget*>(&dialog));
      }
    }
    // Each browse opens on the folder shown, with its caption, over the dialog.
    const std::vector<std::string> initials = {"/data/a", "/data/b", "/data/b", "/data/b", ""};
    // Five browses give five entries, each the folder shown before that click. /data/b comes three
    // times because the cancelled and the too long browse left it alone, and the last entry is
    // empty because the item without a path cleared the field.
    QCOMPARE(picker.m_initials, initials);
    QCOMPARE(picker.m_strTitle, std::string("Specifying the file creation folder"));
    QCOMPARE(picker.m_pParent, static_cast<QWidget*>(&dialog));
  }

  // A stored 7 shows as ticked: the first click unticks it and stores 0, the second ticks it and
  // stores 1, so the 7 does not come back. With no click it stays 7.
  void clickingTheBoxStoresExactlyOneOrZero_data() {
    QTest::addColumn<int>("nStored");
    QTest::addColumn<int>("nClicks");
    QTest::addColumn<int>("nExpected");
    QTest::newRow("ticked and unticked") << 0 << 2 << 0;
    QTest::newRow("ticked") << 0 << 1 << 1;
    QTest::newRow("any set flag unticked") << 7 << 1 << 0;
    QTest::newRow("any set flag unticked and ticked") << 7 << 2 << 1;
    QTest::newRow("not clicked keeps the value") << 7 << 0 << 7;
  }

  void clickingTheBoxStoresExactlyOneOrZero() {
    QFETCH(int, nStored);
    QFETCH(int, nClicks);
    QFETCH(int, nExpected);
    CScriptedPicker picker;
    CFileSettingDlg dialog(picker);
    QVERIFY(dialog.SetCompatOldVer(nStored));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (int i = 0; i < nClicks; ++i) {
      QTest::mouseClick(dialog.CompatOldVerCheck(), Qt::LeftButton);
    }
    QCOMPARE(Flag(dialog), nExpected);
  }

  void setFolderKeepsTheLimit() {
    CScriptedPicker picker;
    CFileSettingDlg dialog(picker);
    // The limit is inclusive: 260 characters are taken, 261 are refused, and the refusal leaves
    // the earlier folder in place.
    const std::string strLongest(260, 'f');
    QVERIFY(dialog.SetFolder(strLongest));
    QVERIFY(!dialog.SetFolder(strLongest + "f"));
    QCOMPARE(Folder(dialog), strLongest);
  }

  // Enter presses the button that has the focus, as on Windows; elsewhere it presses OK.
  void keysEndIt_data() {
    QTest::addColumn<QString>("strFocus");  // the control that has the focus
    QTest::addColumn<int>("nKey");
    QTest::addColumn<bool>("bStaysOpen");
    QTest::addColumn<int>("nResult");
    QTest::addColumn<int>("nBrowses");
    QTest::newRow("Enter on OK") << "ok" << int(Qt::Key_Return) << false << int(QDialog::Accepted)
                                 << 0;
    QTest::newRow("Enter on Cancel")
        << "cancel" << int(Qt::Key_Return) << false << int(QDialog::Rejected) << 0;
    QTest::newRow("keypad Enter on Cancel")
        << "cancel" << int(Qt::Key_Enter) << false << int(QDialog::Rejected) << 0;
    // The result column is only a filler in this row: the dialog stays open, and the test returns
    // before it compares the result.
    QTest::newRow("Enter on Reference browses")
        << "browse" << int(Qt::Key_Return) << true << 0 << 1;
    QTest::newRow("Enter on the check box presses OK")
        << "check" << int(Qt::Key_Return) << false << int(QDialog::Accepted) << 0;
    QTest::newRow("Enter on the folder field presses OK")
        << "edit" << int(Qt::Key_Return) << false << int(QDialog::Accepted) << 0;
    QTest::newRow("Escape cancels")
        << "ok" << int(Qt::Key_Escape) << false << int(QDialog::Rejected) << 0;
  }

  void keysEndIt() {
    QFETCH(QString, strFocus);
    QFETCH(int, nKey);
    QFETCH(bool, bStaysOpen);
    QFETCH(int, nResult);
    QFETCH(int, nBrowses);
    CScriptedPicker picker;
    using EResult = CFolderPicker::EResult;
    // Every row gets an answer, though only the Reference row should use it. A key that browsed by
    // mistake would then show as /data/chosen and as an extra entry in m_initials.
    picker.m_answers = {{EResult::kFolder, "/data/chosen"}};
    CFileSettingDlg dialog(picker);
    QVERIFY(dialog.SetFolder("/data/kept"));
    dialog.show();
    // Waits for an active window, not just an exposed one, since keyboard focus depends on
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const std::map<QString, QWidget*> controls = {
        {"ok", dialog.OkButton()},         {"cancel", dialog.CancelButton()},
        {"browse", dialog.BrowseButton()}, {"check", dialog.CompatOldVerCheck()},
        {"edit", dialog.FolderEdit()},
    };
    QWidget* pFocus = controls.at(strFocus);
    // Through the tab chain, as a user moves the focus, so each button sees its focus change.
    for (int i = 0; i < 10 && QApplication::focusWidget() != pFocus; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop above gives up after 10 Tabs, so a control missing from the tab chain fails here
    // instead of looping for ever.
    QCOMPARE(QApplication::focusWidget(), pFocus);

    QTest::keyClick(pFocus, static_cast<Qt::Key>(nKey));
    QCOMPARE(int(picker.m_initials.size()), nBrowses);
    if (bStaysOpen) {
      QVERIFY(dialog.isVisible());
      QCOMPARE(Folder(dialog), std::string("/data/chosen"));
      return;
    }
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), nResult);
    // Holds for OK and Cancel alike: neither way of ending the dialog may alter the folder set
    // before it was shown.
    QCOMPARE(Folder(dialog), std::string("/data/kept"));
  }

  void textsAndLayoutFollowTheTemplate() {
    CScriptedPicker picker;
    CFileSettingDlg dialog(picker);
    // The texts are compared character by character, including the space before the full stop in
    // the note and the single ellipsis character on the Reference button.
    QCOMPARE(dialog.windowTitle(), QString("Configuring File Output"));
    QCOMPARE(dialog.NoteLabel()->text(), QString("*File name is YYYYMMDD.CSV format ."));
    QCOMPARE(dialog.FolderLabel()->text(), QString("Specifying the output destination folder"));
    QCOMPARE(dialog.CompatOldVerCheck()->text(),
             QString("It puts the CC to the beginning of the output file name. (Old version "
                     "compatible)"));
    QCOMPARE(dialog.BrowseButton()->text(), QString("Reference\u2026"));
    QCOMPARE(dialog.OkButton()->text(), QString("OK"));
    QCOMPARE(dialog.CancelButton()->text(), QString("Cancel"));
    QVERIFY(dialog.OkButton()->isDefault());

    // Note, label, folder field with its button, check box from top to bottom; OK above
    // Cancel at the right; 293 x 63 units.
    const QRect note = dialog.NoteLabel()->geometry();
    const QRect label = dialog.FolderLabel()->geometry();
    const QRect edit = dialog.FolderEdit()->geometry();
    const QRect browse = dialog.BrowseButton()->geometry();
    const QRect check = dialog.CompatOldVerCheck()->geometry();
    const QRect ok = dialog.OkButton()->geometry();
    const QRect cancel = dialog.CancelButton()->geometry();
    // The dialog is not shown here, so the controls must have their places once the constructor
    // returns. QRect's bottom and right lie inside the rectangle, so a strict comparison means the
    // two do not overlap.
    QVERIFY(note.bottom() < label.top());
    QVERIFY(label.bottom() < edit.top());
    QVERIFY(edit.bottom() < check.top());
    QCOMPARE(browse.top(), edit.top());
    QVERIFY(edit.right() < browse.left());
    QVERIFY(browse.right() < ok.left());
    QCOMPARE(ok.left(), cancel.left());
    QVERIFY(ok.bottom() < cancel.top());
    QVERIFY(check.right() < dialog.width() && check.bottom() < dialog.height());
    // 293 / 63 is about 4.65; asking only for more than 3 leaves room for units that differ in
    // pixel width and height.
    QVERIFY(dialog.width() > 3 * dialog.height());
  }
};

// Hands the suite to the caller, who owns it. The moc file is included below because the Q_OBJECT
// class is defined in a .cpp file.
std::unique_ptr<QObject> CreateFileSettingDlgTest() {
  return std::make_unique<FileSettingDlgTest>();
}

#include "FileSettingDlgTest.moc"
