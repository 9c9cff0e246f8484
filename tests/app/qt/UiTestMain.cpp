#include <QApplication>
#include <QTest>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "tests/app/qt/UiTestSupport.h"

// Usage: ts_settings_ui_tests SUITE [Qt Test options]. One CTest entry runs each suite.
int main(int argc, char** argv) {
  // Qt's own folder dialog, whatever desktop the tests run on, so that a test can drive it.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication application(argc, argv);
  const std::map<std::string, std::function<std::unique_ptr<QObject>()>> suites = {
      {"SerialPortDlg", CreateSerialPortDlgTest},
      {"FileSettingDlg", CreateFileSettingDlgTest},
      {"FolderPicker", CreateFolderPickerTest},
      {"PortDlgShot", CreatePortDlgShot},
  };
  if (argc < 2 || suites.count(argv[1]) == 0) {
    std::fprintf(stderr,
                 "usage: %s SerialPortDlg|FileSettingDlg|FolderPicker "
                 "[Qt Test options]\n",
                 argv[0]);
    return 2;
  }
  std::unique_ptr<QObject> pSuite = suites.at(argv[1])();
  argv[1] = argv[0];  // Qt Test sees the program name followed by its own options
  return QTest::qExec(pSuite.get(), argc - 1, argv + 1);
}
