/*
 * Runs the port and folder commands on a complete application and follows their effect to the
 * settings file, the serial line and the daily files. A case prepares the ini file and options,
 * calls Start, registers with WhenModal what the user does in the dialog, and only then triggers
 * the command, which returns once the dialog is closed. Frames written to the pseudo-terminal show
 * by the file they end up in which port, folder and naming the worker uses. The ini file is read
 * after CloseDocument, when the settings have been saved. init and cleanup give the cases a fresh
 * home folder, platform and terminal.
 */
#include <termios.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "app/qt/CFileSettingDlg.h"
#include "app/qt/CMainFrame.h"
#include "app/qt/CSerialPortDlg.h"
#include "app/qt/TallyScribeApp.h"
#include "platform/posix/CPtyPair.h"
#include "tests/app/qt/TestSuites.h"
#include "tests/app/qt/UiTestSupport.h"

namespace {

constexpr int kDeadline = 20000;  // ms; generous, the worker polls every 100 ms

// An unreadable or missing file gives the same result as an empty one; a case that must tell them
// apart asks QFile::exists.
QByteArray ReadFile(const QString& strPath) {
  QFile file(strPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces earlier contents, and counts a short write as a failure.
bool WriteFile(const QString& strPath, const QByteArray& contents) {
  QFile file(strPath);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// What a 9-byte frame of letters looks like inside its stored line.
QByteArray InLine(const char* pszFrame) {
  // ABCDEFGHI becomes A,BC,DE,F,GH. The ninth letter is not part of the result, so frames that
  // differ only there look alike.
  const QByteArray f(pszFrame, 9);
  return f.mid(0, 1) + "," + f.mid(1, 2) + "," + f.mid(3, 2) + "," + f.mid(5, 1) + "," +
         f.mid(6, 2);
}

// Every daily file of a folder whose name has the form of the naming flag, read together.
QByteArray DailyFiles(const std::string& strFolder, bool bCompatOldVer) {
  QByteArray contents;
  const QDir dir(QString::fromStdString(strFolder));
  for (const QString& strName : dir.entryList({"*.CSV"}, QDir::Files)) {
    // The CC prefix belongs to the old naming. With the flag false, the .CSV files without that
    // prefix are read.
    if (strName.startsWith("CC") == bCompatOldVer)
      contents += ReadFile(dir.filePath(strName));
  }
  return contents;
}

// Writes a frame until it shows in the folder's files. The worker takes new settings up at a
// pass of its own (a new port discards what it held at its open), so a frame that comes
// before that may be gone or in the old folder; one that comes later is stored there.
bool WriteUntilStored(CPtyPair& pty, const char* pszFrame, const std::string& strFolder,
                      bool bCompatOldVer) {
  // The outer deadline bounds the whole wait, the inner one gives a written frame a second to show
  // before it is sent again. The frame may therefore be stored more than once; callers may only
  // ask whether it is there.
  QDeadlineTimer deadline(kDeadline);
  while (!deadline.hasExpired()) {
    if (!pty.Write(pszFrame))
      return false;
    QDeadlineTimer attempt(1000);
    while (!attempt.hasExpired()) {
      if (DailyFiles(strFolder, bCompatOldVer).contains(InLine(pszFrame)))
        return true;
      // Keeps the event loop running, so the application goes on working during the wait.
      QTest::qWait(10);
    }
  }
  return false;
}

speed_t PortSpeed(const CPtyPair& pty) {
  // B0 reports a failed query. It equals neither of the speeds the cases compare with, so a
  // failure cannot pass for a match.
  termios tio{};
  return ::tcgetattr(pty.MasterFd(), &tio) == 0 ? ::cfgetispeed(&tio) : B0;
}

// The pty's termios are the port's: a changed speed shows whether the port was set up again.
bool SetPortSpeed(const CPtyPair& pty, speed_t speed) {
  // Starts from the current attributes so that only the speed changes and the rest of the port's
  // setup stays as it was.
  termios tio{};
  return ::tcgetattr(pty.MasterFd(), &tio) == 0 && ::cfsetispeed(&tio, speed) == 0 &&
         ::cfsetospeed(&tio, speed) == 0 && ::tcsetattr(pty.MasterFd(), TCSANOW, &tio) == 0;
}

}  // namespace

// The two commands on the application object with its real document, settings and files;
// the device is a pseudo-terminal, the system's port list is the test's.
class SettingsCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_pHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_pHome->isValid());
    // Points the data folder and QSettings into the temporary home before an application exists,
    // so that the cases neither read nor change the user's own settings.
    qputenv("XDG_DATA_HOME", m_pHome->filePath("data").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_pHome->filePath("config"));
    QVERIFY(QDir(m_pHome->path()).mkpath("data/TallyScribe"));
    QVERIFY(QDir(m_pHome->path()).mkpath("a"));
    QVERIFY(QDir(m_pHome->path()).mkpath("b"));
    m_pPlatform = std::make_unique<CPlatform>();
    auto pPorts = std::make_unique<CFakePortList>();
    // The plain pointer is taken before the move, since the platform owns the list afterwards. It
    // is valid until the platform is reset in cleanup.
    m_pPorts = pPorts.get();
    m_pPlatform->pPortList = std::move(pPorts);
    // One test object serves all the cases, so command-line overrides set by one would otherwise
    // reach the next.
    m_options = CRunOptions();
    m_pPty = std::make_unique<CPtyPair>();
    std::string strWhy;
    QVERIFY2(m_pPty->Open(strWhy), strWhy.c_str());
  }

  void cleanup() {
    // There is no application if a case failed before Start. Several cases have closed the
    // document themselves, so CloseDocument must bear a second call.
    if (m_pApp)
      m_pApp->CloseDocument();
    // The application goes before the terminal and the platform it works with, and the folder that
    // holds its files goes last.
    m_pApp.reset();
    m_pPty.reset();
    m_pPlatform.reset();
    m_pHome.reset();
  }

  void portOverThePlatformLimitIsRefusedWithAMessage() {
    // "/dev/" has 5 characters and kMaxPortName - 4 more follow, which makes the name exactly one
    // too long.
    const std::string strLong = "/dev/" + std::string(kMaxPortName - 4, 'x');
    m_pPorts->m_ports = {{strLong, ""}, {"ttyFAKE0", ""}};
    QVERIFY(Start());

    QString strText, strCaption;
    QMessageBox::Icon eIcon = QMessageBox::NoIcon;
    WhenModal<CSerialPortDlg>([&](CSerialPortDlg& dialog) {
      // The handler for the message box must be in place before the click on OK, because that
      // click does not return until the box is closed.
      WhenModal<QMessageBox>([&](QMessageBox& box) {
        strText = box.text();
        strCaption = box.windowTitle();
        eIcon = box.icon();
        box.accept();
      });
      // Looks the entry up by the name stored as its data, so the display text does not matter.
      dialog.PortCombo()->setCurrentIndex(
          dialog.PortCombo()->findData(QByteArray::fromStdString(strLong)));
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    PortCommand()->trigger();

    QCOMPARE(strText, QString("I could not save the selected COM port information."));
    QCOMPARE(strCaption, QString("Selection of the serial port"));
    QCOMPARE(eIcon, QMessageBox::Critical);
    // The odd starting value proves that GetPort really wrote the empty name.
    std::string strPort = "unchanged?";
    QVERIFY(m_pApp->GetPort(strPort));
    QCOMPARE(strPort, std::string());
    // Settings are saved at close, so a document wrongly marked as changed would create the ini
    // file here.
    m_pApp->CloseDocument();
    QVERIFY2(!QFile::exists(IniPath()), "the settings were not changed");
  }

  void confirmingTheSamePortAgainSetsItUpAgain() {
    m_pPorts->m_ports = {{"ttyFAKE0", ""}, {m_pPty->SlavePath(), ""}};
    QVERIFY(WriteIni("COMPORT=" + m_pPty->SlavePath() + "\nFILEPATH=" + Folder("a") + "\n"));
    QVERIFY(Start());
    // Serves as a marker: a setup puts the port at 9600, so 1200 stays until the port is set up
    // once more. Without it, confirming the same port would show no difference.
    QVERIFY(SetPortSpeed(*m_pPty, B1200));
    QCOMPARE(PortSpeed(*m_pPty), speed_t(B1200));

    // Values are collected in the handler and compared after the command. A failed QCOMPARE inside
    // would return from the handler alone and leave the dialog open.
    QString strPreselected;
    bool bOkEnabled = false;
    WhenModal<CSerialPortDlg>([&](CSerialPortDlg& dialog) {
      strPreselected = dialog.PortCombo()->currentText();
      bOkEnabled = dialog.OkButton()->isEnabled();
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    PortCommand()->trigger();
    QCOMPARE(strPreselected, QString::fromStdString(m_pPty->SlavePath()));
    QVERIFY(bOkEnabled);

    // Set up again, back at 9600 baud (kept open: a device that sends on loses no byte), and
    // logging on.
    QTRY_COMPARE_WITH_TIMEOUT(PortSpeed(*m_pPty), speed_t(B9600), kDeadline);
    QVERIFY(WriteUntilStored(*m_pPty, "PQRSTUVWX", Folder("a"), false));
    m_pApp->CloseDocument();
    // The ini file written above has no COMPATIOLDVER key, so finding one proves that the file was
    // saved anew.
    QVERIFY2(ReadFile(IniPath()).contains("COMPATIOLDVER=0"), "the settings were saved");
  }

  void aChosenPortWinsOverTheCommandLine() {
    CPtyPair other;
    std::string strWhy;
    QVERIFY2(other.Open(strWhy), strWhy.c_str());
    // The command line names the second terminal while the list offers the first, so the name
    // checked below can come only from the choice in the dialog.
    m_options.strPort = other.SlavePath();
    m_pPorts->m_ports = {{m_pPty->SlavePath(), ""}};
    QVERIFY(Start());

    WhenModal<CSerialPortDlg>([&](CSerialPortDlg& dialog) {
      dialog.PortCombo()->setCurrentIndex(0);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    PortCommand()->trigger();

    std::string strPort;
    QVERIFY(m_pApp->GetPort(strPort));
    QCOMPARE(strPort, m_pPty->SlavePath());
    // No folder is stored or given, so lines go to the data folder.
    QVERIFY(WriteUntilStored(*m_pPty, "KLMNOPQRS", DataDir(), false));
  }

  // Under command-line overrides the dialogs show what the document uses, so OK without a
  // change keeps logging where it is, and stores those values.
  void dialogsShowTheValuesInForce() {
    CPtyPair other;
    std::string strWhy;
    QVERIFY2(other.Open(strWhy), strWhy.c_str());
    QVERIFY(WriteIni("COMPORT=" + m_pPty->SlavePath() + "\nFILEPATH=" + Folder("a") + "\n"));
    // The ini file and the command line disagree on port and folder, so the dialogs reveal which
    // of them they show.
    m_options.strPort = other.SlavePath();
    m_options.strFolder = Folder("b");
    m_options.bCompatOldVer = 1;
    // The port in force is missing from the list; the dialog has to show it all the same.
    m_pPorts->m_ports = {{m_pPty->SlavePath(), ""}};
    QVERIFY(Start());
    // The marker goes on the overriding port, since that is the one to be set up again.
    QVERIFY(SetPortSpeed(other, B1200));

    QString strPort, strFolder;
    bool bTicked = false;
    WhenModal<CSerialPortDlg>([&](CSerialPortDlg& dialog) {
      strPort = dialog.PortCombo()->currentText();
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    PortCommand()->trigger();
    WhenModal<CFileSettingDlg>([&](CFileSettingDlg& dialog) {
      strFolder = dialog.FolderEdit()->text();
      bTicked = dialog.CompatOldVerCheck()->isChecked();
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    FolderCommand()->trigger();
    QCOMPARE(strPort, QString::fromStdString(other.SlavePath()));
    QCOMPARE(strFolder, QString::fromStdString(Folder("b")));
    QVERIFY(bTicked);

    // The same port, set up again, and the same folder and naming.
    QTRY_COMPARE_WITH_TIMEOUT(PortSpeed(other), speed_t(B9600), kDeadline);
    QVERIFY(WriteUntilStored(other, "MNOPQRSTU", Folder("b"), true));
    m_pApp->CloseDocument();
    const QByteArray ini = ReadFile(IniPath());
    // Confirming turns the overrides into stored settings: the port and folder of the original ini
    // text are replaced.
    QVERIFY2(ini.contains(QByteArray::fromStdString("COMPORT=" + other.SlavePath())),
             ini.constData());
    QVERIFY2(ini.contains(QByteArray::fromStdString("FILEPATH=" + Folder("b"))), ini.constData());
    QVERIFY2(ini.contains("COMPATIOLDVER=1"), ini.constData());
  }

  void aConfirmedFolderAndFlagTakeEffectAtTheNextLine_data() {
    // Both rows start logging to folder a with the new naming. They differ in where that comes
    // from, and the confirmed values must win over either source.
    QTest::addColumn<bool>("bFromCommandLine");
    QTest::newRow("stored folder") << false;
    QTest::newRow("folder and naming from the command line") << true;
  }

  void aConfirmedFolderAndFlagTakeEffectAtTheNextLine() {
    QFETCH(bool, bFromCommandLine);
    if (bFromCommandLine) {
      QVERIFY(WriteIni("COMPORT=" + m_pPty->SlavePath() + "\n"));
      m_options.strFolder = Folder("a");
      m_options.bCompatOldVer = 0;
    } else {
      QVERIFY(WriteIni("COMPORT=" + m_pPty->SlavePath() + "\nFILEPATH=" + Folder("a") + "\n"));
    }
    QVERIFY(Start());
    // Answers Browse in place of a real folder chooser. It lives to the end of the case and so
    // outlasts the dialog that uses it.
    CScriptedPicker picker;
    picker.m_answers = {{CFolderPicker::EResult::kFolder, Folder("b")}};
    m_pApp->SetFolderPicker(&picker);
    QVERIFY(SetPortSpeed(*m_pPty, B1200));

    WhenModal<CFileSettingDlg>([&](CFileSettingDlg& dialog) {
      QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
      QTest::mouseClick(dialog.CompatOldVerCheck(), Qt::LeftButton);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    FolderCommand()->trigger();
    // The worker takes the settings up at its next pass, where it also sets the port up anew.
    QTRY_COMPARE_WITH_TIMEOUT(PortSpeed(*m_pPty), speed_t(B9600), kDeadline);

    // Sent only once the speed is back at 9600. An earlier frame could still be stored in folder a
    // and fail the check on that folder below.
    QVERIFY(WriteUntilStored(*m_pPty, "ABCDEFGHI", Folder("b"), true));
    // Folder and naming must change together: a file in b without the CC prefix would mean that a
    // line was stored between the two changes.
    QVERIFY(DailyFiles(Folder("b"), false).isEmpty());
    QVERIFY(!DailyFiles(Folder("a"), false).contains(InLine("ABCDEFGHI")));
    m_pApp->CloseDocument();
    const QByteArray ini = ReadFile(IniPath());
    QVERIFY2(ini.contains(QByteArray::fromStdString("FILEPATH=" + Folder("b"))), ini.constData());
    QVERIFY2(ini.contains("COMPATIOLDVER=1"), ini.constData());
  }

  void confirmingWithoutChangeMarksTheSettingsChanged() {
    QVERIFY(Start());
    QString strShown;
    WhenModal<CFileSettingDlg>([&](CFileSettingDlg& dialog) {
      strShown = dialog.FolderEdit()->text();
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    FolderCommand()->trigger();
    // The data folder is written with its closing slash, and the dialog must show it that way.
    QCOMPARE(strShown, QString::fromStdString(DataDir()));
    m_pApp->CloseDocument();
    const QByteArray ini = ReadFile(IniPath());
    // Nothing was stored or changed, yet OK alone makes the folder and naming in force part of the
    // saved settings.
    QVERIFY2(ini.contains(QByteArray::fromStdString("FILEPATH=" + DataDir())), ini.constData());
    QVERIFY2(ini.contains("COMPATIOLDVER=0"), ini.constData());
  }

  void cancelChangesNothing() {
    m_pPorts->m_ports = {{"ttyFAKE0", ""}, {m_pPty->SlavePath(), ""}};
    QVERIFY(WriteIni("COMPORT=" + m_pPty->SlavePath() + "\nFILEPATH=" + Folder("a") + "\n"));
    QVERIFY(Start());
    CScriptedPicker picker;
    picker.m_answers = {{CFolderPicker::EResult::kFolder, Folder("b")}};
    m_pApp->SetFolderPicker(&picker);

    WhenModal<CSerialPortDlg>([&](CSerialPortDlg& dialog) {
      // Changes the selection before Cancel, so that a dialog which applied its values on the way
      // out would be noticed.
      dialog.PortCombo()->setCurrentIndex(dialog.PortCombo()->findText("ttyFAKE0"));
      QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    PortCommand()->trigger();
    WhenModal<CFileSettingDlg>([&](CFileSettingDlg& dialog) {
      QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
      QTest::mouseClick(dialog.CompatOldVerCheck(), Qt::LeftButton);
      QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    FolderCommand()->trigger();
    // An answer left over would mean that Browse never ran and that the cancel had nothing to
    // discard.
    QVERIFY(picker.m_answers.empty());  // the browse did run

    // Written once, without the repeats of WriteUntilStored: after a cancel the port is not set up
    // again, so no new open can discard the frame.
    QVERIFY(m_pPty->Write("ZYXWVUTSR"));
    QTRY_VERIFY_WITH_TIMEOUT(DailyFiles(Folder("a"), false).contains(InLine("ZYXWVUTSR")),
                             kDeadline);
    QVERIFY(QDir(QString::fromStdString(Folder("b"))).isEmpty());
    m_pApp->CloseDocument();
    // Compares the whole file with what WriteIni wrote. Even a save with the same values would
    // show, since it adds the COMPATIOLDVER key.
    QCOMPARE(ReadFile(IniPath()), QByteArray::fromStdString(m_strIni));
  }

  void anItemWithoutAPathKeepsTheFolderInForce() {
    QVERIFY(WriteIni("COMPORT=" + m_pPty->SlavePath() + "\nFILEPATH=" + Folder("a") + "\n"));
    QVERIFY(Start());
    CScriptedPicker picker;
    // The picker returns an item that has no path, so OK confirms an empty folder.
    picker.m_answers = {{CFolderPicker::EResult::kNoPath, ""}};
    m_pApp->SetFolderPicker(&picker);
    QVERIFY(SetPortSpeed(*m_pPty, B1200));

    WhenModal<CFileSettingDlg>([&](CFileSettingDlg& dialog) {
      QTest::mouseClick(dialog.BrowseButton(), Qt::LeftButton);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    FolderCommand()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(PortSpeed(*m_pPty), speed_t(B9600), kDeadline);
    std::string strFolder = "unchanged?";
    // The document reports the empty folder that was confirmed, although lines go on to folder a
    // and a is what gets saved.
    QVERIFY(m_pApp->GetFolder(strFolder));
    QCOMPARE(strFolder, std::string());

    // The store refuses an empty folder: lines go on to the folder in force.
    QVERIFY(WriteUntilStored(*m_pPty, "JIHGFEDCB", Folder("a"), false));
    m_pApp->CloseDocument();
    const QByteArray ini = ReadFile(IniPath());
    QVERIFY2(ini.contains(QByteArray::fromStdString("FILEPATH=" + Folder("a"))), ini.constData());
    QVERIFY2(ini.contains("COMPATIOLDVER=0"), ini.constData());
  }

 private:
  // The ini file and m_options must be ready before this call. The reason for a failure is printed
  // here because QVERIFY at the caller would show just a false value.
  bool Start() {
    m_pApp = std::make_unique<TallyScribeApp>(*m_pPlatform, m_options);
    if (!m_pApp->InitInstance()) {
      qWarning("start failed: %s", m_pApp->GetStartError().c_str());
      return false;
    }
    return true;
  }

  std::string DataDir() const { return m_pHome->filePath("data/TallyScribe/").toStdString(); }
  std::string Folder(const char* pszName) const { return m_pHome->filePath(pszName).toStdString(); }
  QString IniPath() const { return m_pHome->filePath("data/TallyScribe/TallyScribe.ini"); }
  // Keeps the full text, section header included, so that a case can check later that the file was
  // left untouched.
  bool WriteIni(const std::string& strKeys) {
    m_strIni = "[TALLYSCRIBE]\n" + strKeys;
    return WriteFile(IniPath(), QByteArray::fromStdString(m_strIni));
  }
  // Usable only after Start has succeeded, as it goes through the application's main frame.
  QAction* PortCommand() const { return m_pApp->MainFrame()->Action(ECommand::kSettingsPort); }
  QAction* FolderCommand() const { return m_pApp->MainFrame()->Action(ECommand::kSettingsFolder); }

  std::unique_ptr<QTemporaryDir> m_pHome;
  std::unique_ptr<CPlatform> m_pPlatform;
  CFakePortList* m_pPorts = nullptr;  // owned by the platform
  CRunOptions m_options;
  std::unique_ptr<CPtyPair> m_pPty;
  std::string m_strIni;
  std::unique_ptr<TallyScribeApp> m_pApp;
};

// Hands the test over as a plain QObject, because its class is not declared in a header.
std::unique_ptr<QObject> CreateSettingsCommandTest() {
  return std::make_unique<SettingsCommandTest>();
}

#include "SettingsCommandTest.moc"
