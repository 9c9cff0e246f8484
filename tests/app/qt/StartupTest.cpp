/*
 * Runs the built executable as a child process through start-ups that must fail, and checks how it
 * ends: a normal exit with code 1 and one line on stderr that names the cause. Qt Test calls the
 * test slot once for each row of its _data function. Each run gets a fresh temporary home, whose
 * settings file and environment are complete before the process starts.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/app/qt/TestSuites.h"

// The real program, started as a user would start it, in a home of its own.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void failuresEndWithOneLineAndExitOne_data() {
    QTest::addColumn<QString>("strIni");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("bDisplay");
    QTest::addColumn<QString>("strSays");
    QTest::newRow("empty FILEPATH in the INI file") << "[TALLYSCRIBE]\r\nFILEPATH=\r\n"
                                                    << QStringList() << true << "FILEPATH";
    QTest::newRow("a FILE that cannot be opened")
        << QString() << QStringList({"/nonexistent/20240517.CSV"}) << true
        << "/nonexistent/20240517.CSV";
    QTest::newRow("no display") << QString() << QStringList() << false << "display";
  }

  void failuresEndWithOneLineAndExitOne() {
    QFETCH(QString, strIni);
    QFETCH(QStringList, args);
    QFETCH(bool, bDisplay);
    QFETCH(QString, strSays);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    if (!strIni.isEmpty()) {
      QVERIFY(QDir(home.path()).mkpath("data/TallyScribe"));
      QFile ini(home.filePath("data/TallyScribe/TallyScribe.ini"));
      QVERIFY(ini.open(QIODevice::WriteOnly));
      ini.write(strIni.toLatin1());
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.path());  // private to its owner, as Qt wants
    // Dropped for every row: a display inherited from the desktop would give the "no display" row
    // one after all.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (bDisplay) {
      env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
      env.remove("QT_QPA_PLATFORM");
    }

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(TALLYSCRIBE_EXE, args);
    QVERIFY(program.waitForStarted());
    // A start-up that wrongly succeeds would keep running, so the wait is bounded and the child is
    // killed and reaped before the test fails.
    if (!program.waitForFinished(60000)) {
      program.kill();
      program.waitForFinished();
      QFAIL("the program did not end");
    }
    const QString strErr = QString::fromLocal8Bit(program.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // A single line feed in the whole output: an extra warning fails the row too.
    QVERIFY2(strErr.startsWith("tallyscribe: ") && strErr.count('\n') == 1, qPrintable(strErr));
    QVERIFY2(strErr.contains(strSays), qPrintable(strErr));
  }
};

std::unique_ptr<QObject> CreateStartupTest() {
  return std::make_unique<StartupTest>();
}

#include "StartupTest.moc"
