/*
 * Runs the real application object against a temporary home, from start to close. Each test gets a
 * new home, platform and options from init(), builds a TallyScribeApp from them, calls
 * InitInstance() and then acts through menu actions, document calls or a signal. Results are read
 * from the window, the document and the files on disk; work that may finish later is polled with
 * the QTRY macros. Settings and files are prepared before InitInstance(), and error boxes are
 * caught by a callback installed before the step that fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "app/qt/CAcquisitionPanes.h"
#include "app/qt/CFileSettingDlg.h"
#include "app/qt/CMainFrame.h"
#include "app/qt/TallyScribeApp.h"
#include "app/qt/TallyScribeView.h"
#include "platform/Limits.h"
#include "simulator/CDeviceSimulator.h"
#include "tests/app/qt/TestSuites.h"

namespace {

// The destructor closes the file on return, so the contents are flushed before the application
// opens it. An existing file is truncated.
bool WriteFile(const QString& strPath, const QByteArray& contents) {
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// The marker text keeps a missing file distinct from an empty one, so a comparison with expected
// contents fails visibly.
QByteArray ReadFile(const QString& strPath) {
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Notes, in order, when the frame hears of a stored line and when the view paints.
class CNoticeThenPaint : public QObject {
 public:
  CNoticeThenPaint(QObject& frame, QObject& view) : m_frame(frame), m_view(view) {
    frame.installEventFilter(this);
    view.installEventFilter(this);
  }
  bool PaintedAfterNotice() const { return m_bPaintedAfterNotice; }

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pObject == &m_frame && pEvent->type() == WM_LINE_STORED)
      m_bNoticed = true;
    // Paints before the first notice don't count: showing the window paints the view too, which
    // would prove nothing about stored lines.
    if (pObject == &m_view && pEvent->type() == QEvent::Paint && m_bNoticed) {
      m_bPaintedAfterNotice = true;
    }
    // False passes the event on, so the frame and the view still handle what is being watched.
    return false;
  }

 private:
  QObject& m_frame;
  QObject& m_view;
  bool m_bNoticed = false;
  bool m_bPaintedAfterNotice = false;
};

// Settings > Folder confirmed without a change: the settings are marked changed, so the
// close writes them.
void ConfirmFolderUnchanged(CMainFrame& frame) {
  std::function<void()> press;
  // The lambda captures the local std::function by reference to rearm itself. The timer holds a
  // copy, but that copy still refers to this local, so no timer may be pending when the function
  // returns; the chain ends with the click on OK.
  press = [&press] {
    auto* pDialog = qobject_cast<CFileSettingDlg*>(QApplication::activeModalWidget());
    if (pDialog != nullptr && pDialog->isVisible()) {
      pDialog->OkButton()->click();
    } else {
      QTimer::singleShot(10, press);
    }
  };
  // Armed before the action is triggered, so that the press can run in the event loop of the modal
  // dialog. Until the dialog is visible, it tries again every 10 ms.
  QTimer::singleShot(10, press);
  frame.Action(ECommand::kSettingsFolder)->trigger();
}

struct CBoxSeen {
  QString strCaption;
  QString strText;
  // The callbacks assign the whole struct, passing nShown + 1 from the old value, so the count
  // survives while the texts are those of the last box.
  int nShown = 0;
};

}  // namespace

// The application object with the real document, settings and files, in a home of its own.
class AppTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this before each test function. The data and config locations are redirected
  // before the platform and the application exist, because QSettings::setPath has no effect on
  // QSettings objects already created.
  void init() {
    m_pHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pHome->isValid());
    qputenv("XDG_DATA_HOME", m_pHome->filePath("data").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_pHome->filePath("config"));
    m_pPlatform = std::make_unique<CPlatform>();
    // Reset so that a port, file or flag set by one test doesn't reach the next.
    m_options = CRunOptions();
  }
  // Reverse order of init(): the platform goes first, then the directory, whose destructor deletes
  // the tree.
  void cleanup() {
    m_pPlatform.reset();
    m_pHome.reset();
  }

  void firstStartOpensTheWindowAndLogs() {
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    CMainFrame* pFrame = app.MainFrame();
    QVERIFY(pFrame->isVisible());
    // The outer frame, decorations included, is 1024 by 700, centred as a whole (on a
    // desktop that holds it: CTest gives this suite one).
    QVERIFY(pFrame->screen()->availableGeometry().height() > 700);
    QCOMPARE(pFrame->frameGeometry().size(), QSize(1024, 700));
    QCOMPARE(pFrame->windowTitle(), QString("TallyScribe"));
    const QRect screen = pFrame->screen()->availableGeometry();
    // One pixel is allowed for integer rounding: on a screen 1921 wide the centre is 960, while a
    // 1024 wide frame placed at 448 has its centre at 959.
    QVERIFY(qAbs(pFrame->frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(pFrame->frameGeometry().center().y() - screen.center().y()) <= 1);
    QVERIFY(app.Document().HasWorker());
    // Today's file is created, empty, in the data directory.
    const QDir dataDir(m_pHome->filePath("data/TallyScribe"));
    // Polled, because the file may appear after InitInstance() has returned.
    QTRY_COMPARE(dataDir.entryList({"*.CSV"}, QDir::Files).size(), 1);

    pFrame->Action(ECommand::kFileNew)->trigger();
    QVERIFY(app.Document().HasWorker());

    pFrame->close();
    QVERIFY(!app.Document().HasWorker());
    // Nothing was changed, so nothing was written.
    QVERIFY(!QFile::exists(dataDir.filePath("TallyScribe.ini")));
  }

  void storedLinesReachTheView() {
    // Declared before the application, so it is destroyed after it and the port outlives its user.
    // It must be started first, as its device path becomes the port option.
    CDeviceSimulator device(20.0);
    std::string strWhy;
    QVERIFY2(device.Start(strWhy), strWhy.c_str());
    m_options.strPort = device.DevicePath();
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    CMainFrame& frame = *app.MainFrame();
    // Created after InitInstance(), when the frame and view exist, and destroyed before the
    // application that owns them.
    const CNoticeThenPaint watch(frame, *frame.View());

    QTRY_VERIFY_WITH_TIMEOUT(watch.PaintedAfterNotice(), 20000);
    std::vector<std::string> lines;
    unsigned nCount = 0;
    QVERIFY(app.Document().GetRecentLines(1, lines, nCount));
    // At least one, not exactly one: the device keeps sending while the test looks.
    QVERIFY(nCount >= 1);
    app.CloseDocument();
  }

  void openTakesTheFileWithoutReadingOrWritingIt() {
    const QString strFile = m_pHome->filePath("20240517.CSV");
    const QByteArray contents = "2024/05/17,12:00:00,ABCDEFGHI,00\r\n";
    QVERIFY(WriteFile(strFile, contents));
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());

    std::string strWhy;
    QVERIFY(app.OpenDocumentFile(strFile.toStdString(), strWhy));
    QCOMPARE(QString::fromStdString(app.Document().GetPathName()), strFile);
    QCOMPARE(app.MainFrame()->windowTitle(), QString("TallyScribe"));
    QVERIFY2(app.Document().HasWorker(), "the acquisition goes on");

    // Save must leave the opened file byte for byte as it was, even though the document now
    // carries its name.
    app.MainFrame()->Action(ECommand::kFileSave)->trigger();
    QCOMPARE(ReadFile(strFile), contents);

    // A failed open has to name the file in the reason and leave the document's current path
    // unchanged.
    QVERIFY(!app.OpenDocumentFile(m_pHome->filePath("missing.CSV").toStdString(), strWhy));
    QVERIFY(strWhy.find("missing.CSV") != std::string::npos);
    QCOMPARE(QString::fromStdString(app.Document().GetPathName()), strFile);

    // A FIFO nobody writes to is refused at once. A writer comes after a deadline only to let
    // an open that waits return, so that the case fails instead of hanging.
    const std::string strFifo = m_pHome->filePath("fifo.CSV").toStdString();
    QCOMPARE(::mkfifo(strFifo.c_str(), 0644), 0);
    std::promise<void> opened;
    std::thread writer([&strFifo, done = opened.get_future()] {
      if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return;
      // With O_NONBLOCK, opening a FIFO for writing fails at once when there is no reader, so this
      // thread can't hang either.
      const int nFd = ::open(strFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (nFd >= 0)
        ::close(nFd);
    });
    const bool bOpened = app.OpenDocumentFile(strFifo, strWhy);
    // Comes before join(), or the thread would sit out its ten seconds. The result is verified
    // after the join because a failing QVERIFY returns from the function, and destroying a
    // joinable std::thread terminates the program.
    opened.set_value();
    writer.join();
    QVERIFY(!bOpened);
    QCOMPARE(
        QString::fromStdString(strWhy),
        QString::fromStdString("cannot open " + strFifo + ": it is a FIFO, not a regular file"));
    QCOMPARE(QString::fromStdString(app.Document().GetPathName()), strFile);
    app.CloseDocument();
  }

  void recentFileListKeepsFourNewestFirst() {
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    QStringList opened;
    for (int i = 0; i < 5; ++i) {
      // Prepending keeps this list newest first: after the loop it holds file4, file3, file2,
      // file1, file0.
      opened.prepend(m_pHome->filePath(QString("file%1.CSV").arg(i)));
      QVERIFY(WriteFile(opened.front(), "x"));
      std::string strWhy;
      QVERIFY(app.OpenDocumentFile(opened.front().toStdString(), strWhy));
    }
    std::string strWhy;
    QVERIFY(app.OpenDocumentFile(opened.at(2).toStdString(), strWhy));  // again: to the top
    // Reopening file2 moves it up without a duplicate: file4, file3, file2, file1 becomes file2,
    // file4, file3, file1. file0 had already dropped out as the fifth.
    const QStringList expected = {opened.at(2), opened.at(0), opened.at(1), opened.at(3)};
    QCOMPARE(app.RecentFiles(), expected);
    // Reads the stored list back from the redirected config directory; its keys count from File1,
    // not File0.
    const QSettings settings("Local AppWizard-Generated Applications", "TallyScribe");
    QCOMPARE(settings.value("Recent File List/File1").toString(), expected.at(0));
    QCOMPARE(settings.value("Recent File List/File4").toString(), expected.at(3));
    app.CloseDocument();
  }

  void fileOnTheCommandLineStartsWithoutAcquisition() {
    const QString strFile = m_pHome->filePath("20240517.CSV");
    QVERIFY(WriteFile(strFile, "abc"));
    m_options.strFile = strFile.toStdString();
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    QVERIFY(app.MainFrame()->isVisible());
    // Unlike a start without a file, or opening one later, naming a file in the options leaves the
    // document without a worker.
    QVERIFY(!app.Document().HasWorker());
    QCOMPARE(QString::fromStdString(app.Document().GetPathName()), strFile);
    QCOMPARE(ReadFile(strFile), QByteArray("abc"));
    app.CloseDocument();
  }

  // Started from a menu, nobody reads stderr: the failure is also shown in a box.
  void startFailureIsShownInABox() {
    QVERIFY(QDir(m_pHome->path()).mkpath("data/TallyScribe"));
    // An empty FILEPATH is a simple way to make InitInstance() fail.
    QVERIFY(WriteFile(m_pHome->filePath("data/TallyScribe/TallyScribe.ini"),
                      "[TALLYSCRIBE]\r\nFILEPATH=\r\n"));
    TallyScribeApp app(*m_pPlatform, m_options);
    CBoxSeen seen;
    app.SetErrorBox([&seen](const QString& strCaption, const QString& strText) {
      seen = {strCaption, strText, seen.nShown + 1};
    });
    QVERIFY(!app.InitInstance());
    app.ShowStartError();
    // Counted over both calls, so InitInstance() and ShowStartError() together show one box, not
    // two.
    QCOMPARE(seen.nShown, 1);
    QCOMPARE(seen.strCaption, QString("TallyScribe"));
    QVERIFY2(seen.strText.contains(QString::fromStdString(app.GetStartError())),
             qPrintable(seen.strText));
  }

  void failedSaveNamesTheFileAndWhy() {
    TallyScribeApp app(*m_pPlatform, m_options);
    CBoxSeen seen;
    app.SetErrorBox([&seen](const QString& strCaption, const QString& strText) {
      seen = {strCaption, strText, seen.nShown + 1};
    });
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    // Without this the settings would count as unchanged, the close would write nothing and no
    // failure would occur.
    ConfirmFolderUnchanged(*app.MainFrame());
    // The data folder goes away under the running program: the INI file cannot be written.
    const QString strDataDir = m_pHome->filePath("data/TallyScribe");
    QVERIFY(QDir(strDataDir).removeRecursively());
    app.CloseDocument();

    QCOMPARE(seen.nShown, 1);
    const QStringList lines = seen.strText.split('\n');
    // The first line is the general message, the second the path followed by the system's error
    // text.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString("It was not possible to save the configuration information."));
    QCOMPARE(lines.at(1), strDataDir + "/TallyScribe.ini: No such file or directory");
  }

  // Log-out or shutdown: SIGTERM closes the document as Quit does, so the settings chosen in
  // the dialogs are saved.
  // Log-out through the desktop's session manager: the same close as Quit.
  void sessionEndSavesTheSettings() {
    m_options.bCompatOldVer = 1;  // shown in the dialog, so stored by its OK
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    ConfirmFolderUnchanged(*app.MainFrame());
    const QString strIni = m_pHome->filePath("data/TallyScribe/TallyScribe.ini");
    // Confirming the dialog doesn't write the file yet, so its contents below must come from the
    // close.
    QVERIFY(!QFile::exists(strIni));

    app.OnSessionEnd();
    QVERIFY(!app.MainFrame()->isVisible());
    QVERIFY(!app.Document().HasWorker());
    QVERIFY2(ReadFile(strIni).contains("COMPATIOLDVER=1"), ReadFile(strIni).constData());
  }

  void sigtermSavesTheSettings() {
    m_options.bCompatOldVer = 1;  // shown in the dialog, so stored by its OK
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    ConfirmFolderUnchanged(*app.MainFrame());
    const QString strIni = m_pHome->filePath("data/TallyScribe/TallyScribe.ini");
    QVERIFY(!QFile::exists(strIni));

    QCOMPARE(std::raise(SIGTERM), 0);
    // Polled, unlike the session end above, which is checked straight after the call: the window
    // need not be closed yet when raise() returns.
    QTRY_VERIFY_WITH_TIMEOUT(!app.MainFrame()->isVisible(), 20000);
    QVERIFY(!app.Document().HasWorker());
    QVERIFY2(ReadFile(strIni).contains("COMPATIOLDVER=1"), ReadFile(strIni).constData());
  }

  // Said in the window's own terms: a window started from a menu has no command line.
  void emptyFolderInTheIniFailsTheStart() {
    QVERIFY(QDir(m_pHome->path()).mkpath("data/TallyScribe"));
    QVERIFY(WriteFile(m_pHome->filePath("data/TallyScribe/TallyScribe.ini"),
                      "[TALLYSCRIBE]\r\nFILEPATH=\r\n"));
    TallyScribeApp app(*m_pPlatform, m_options);
    QVERIFY(!app.InitInstance());
    const QString strDataDir = m_pHome->filePath("data/TallyScribe/");
    QCOMPARE(QString::fromStdString(app.GetStartError()),
             "no output folder is set: FILEPATH in " + strDataDir +
                 "TallyScribe.ini is empty; write a folder there, or delete that line to log to " +
                 strDataDir);
    // A failed start may leave no frame or a hidden one; both are accepted.
    QVERIFY(!app.MainFrame() || !app.MainFrame()->isVisible());
    QVERIFY(!app.Document().HasWorker());
  }

  // A port name over the limit is refused, never cut into another device's name: the window
  // says so, naming the key, the limit and the value, and opens no port.
  void overlongPortInTheIniIsRefusedAndTold() {
    // Five characters over the limit: "/dev/" plus kMaxPortName times "p".
    const std::string strLong = "/dev/" + std::string(kMaxPortName, 'p');
    QVERIFY(QDir(m_pHome->path()).mkpath("data/TallyScribe"));
    QVERIFY(WriteFile(m_pHome->filePath("data/TallyScribe/TallyScribe.ini"),
                      QByteArray::fromStdString("[TALLYSCRIBE]\r\nCOMPORT=" + strLong + "\r\n")));
    TallyScribeApp app(*m_pPlatform, m_options);
    CBoxSeen seen;
    app.SetErrorBox([&seen](const QString& strCaption, const QString& strText) {
      seen = {strCaption, strText, seen.nShown + 1};
    });
    // The refused name doesn't fail the start: the box is shown once, the worker runs, and the
    // port pane reports that there is no port.
    QVERIFY2(app.InitInstance(), app.GetStartError().c_str());
    QCOMPARE(seen.nShown, 1);
    QVERIFY2(seen.strText.startsWith("COMPORT in ") &&
                 seen.strText.contains(QString("longer than %1 characters").arg(kMaxPortName)) &&
                 seen.strText.contains(QString::fromStdString(strLong.substr(0, 60))),
             qPrintable(seen.strText));
    QVERIFY(app.Document().HasWorker());
    CAcquisitionPanes* pPanes = app.MainFrame()->AcquisitionPanes();
    QTRY_VERIFY(pPanes->isVisible());
    QVERIFY2(pPanes->PortPane()->text().startsWith("No port"),
             qPrintable(pPanes->PortPane()->text()));
    app.CloseDocument();
  }

 private:
  // Declared before the platform, so it is also destroyed after it if cleanup() hasn't run.
  std::unique_ptr<QTemporaryDir> m_pHome;
  std::unique_ptr<CPlatform> m_pPlatform;
  CRunOptions m_options;
};

std::unique_ptr<QObject> CreateAppTest() {
  return std::make_unique<AppTest>();
}

#include "AppTest.moc"
