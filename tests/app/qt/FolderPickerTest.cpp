/*
 * Runs the Qt folder picker against a live QFileDialog. Browse blocks while its dialog is open, so
 * each test first registers a callback with WhenModal; the callback notes how the dialog was set
 * up and then accepts or rejects it. Browse's result and output string are checked once it
 * returns.
 */
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "app/qt/CQtFolderPicker.h"
#include "tests/app/qt/UiTestSupport.h"

namespace {

// How the browse was shown, as seen from inside it.
struct CSeen {
  QString strTitle;
  QString strDirectory;
  bool bFoldersOnly = false;
};

// An empty strChoose means cancel. The directory is noted before selectFile, which can move the
// dialog to another one.
void NoteAndEnd(QFileDialog& dialog, CSeen& seen, const QString& strChoose) {
  seen.strTitle = dialog.windowTitle();
  seen.strDirectory = dialog.directory().absolutePath();
  seen.bFoldersOnly =
      dialog.fileMode() == QFileDialog::Directory && dialog.testOption(QFileDialog::ShowDirsOnly);
  if (strChoose.isEmpty()) {
    dialog.reject();
  } else {
    dialog.selectFile(strChoose);
    // Called by name because accept is protected in QFileDialog.
    QMetaObject::invokeMethod(&dialog, "accept");  // as the dialog's own button does
  }
}

}  // namespace

class FolderPickerTest : public QObject {
  Q_OBJECT

 private slots:
  void opensOnTheShownFolderAndGivesTheChosenOne() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("start/chosen"));
    const QString strStart = root.filePath("start");
    CSeen seen;
    WhenModal<QFileDialog>(
        [&](QFileDialog& dialog) { NoteAndEnd(dialog, seen, root.filePath("start/chosen")); });
    CQtFolderPicker picker;
    // A marker text, so that a picker which reports a folder without writing it is caught.
    std::string strFolder = "untouched";
    const auto eResult = picker.Browse(nullptr, "Specifying the file creation folder",
                                       strStart.toStdString(), strFolder);
    QCOMPARE(seen.strTitle, QString("Specifying the file creation folder"));
    QCOMPARE(seen.strDirectory, strStart);
    QVERIFY(seen.bFoldersOnly);
    QCOMPARE(eResult, CFolderPicker::EResult::kFolder);
    QCOMPARE(QString::fromStdString(strFolder), root.filePath("start/chosen"));
  }

  void anEmptyFolderOpensOnTheRootAndCancelChangesNothing() {
    CSeen seen;
    WhenModal<QFileDialog>([&](QFileDialog& dialog) { NoteAndEnd(dialog, seen, QString()); });
    CQtFolderPicker picker;
    std::string strFolder = "untouched";
    const auto eResult = picker.Browse(nullptr, "title", "", strFolder);
    // An empty initial folder must open on the root, not on the current directory that Qt would
    // otherwise use.
    QCOMPARE(seen.strDirectory, QString("/"));
    QCOMPARE(eResult, CFolderPicker::EResult::kCancelled);
    QCOMPARE(strFolder, std::string("untouched"));
  }
};

std::unique_ptr<QObject> CreateFolderPickerTest() {
  return std::make_unique<FolderPickerTest>();
}

#include "FolderPickerTest.moc"
