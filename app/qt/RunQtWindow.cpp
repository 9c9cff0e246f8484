#include "app/qt/RunQtWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppTexts.h"
#include "app/qt/AppIcon.h"
#include "app/qt/TallyScribeApp.h"

namespace {

int Fail(const std::string& strWhy) {
  PrintFailure(strWhy);
  return 1;
}

// Qt aborts when it finds no display; say so plainly instead.
bool HasDisplay() {
  const auto isSet = [](const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr && *pszValue != '\0';
  };
  return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

// A platform without a screen (offscreen, minimal) has nobody to see a box, which would only
// keep the program from ending.
bool HasScreen() {
  const QString strPlatform = QGuiApplication::platformName();
  return strPlatform != "offscreen" && strPlatform != "minimal";
}

}  // namespace

int RunQtWindow(int argc, char** argv, CPlatform& platform, const CRunOptions& options) {
  if (!HasDisplay())
    return Fail("no display to open the window on: set DISPLAY, or use --headless");
  int nArgc = argc;  // QApplication keeps a reference to it
  QApplication application(nArgc, argv);
  QApplication::setApplicationVersion(TALLYSCRIBE_VERSION);
  QApplication::setDesktopFileName("tallyscribe");
  QApplication::setWindowIcon(AppIcon());
  // The close of the main frame ends the program, after the document is closed.
  QApplication::setQuitOnLastWindowClosed(false);

  TallyScribeApp app(platform, options);
  if (!app.InitInstance()) {
    const int nResult = Fail(app.GetStartError());
    // Started from a menu, nobody reads stderr.
    if (HasScreen())
      app.ShowStartError();
    return nResult;
  }
  const int nResult = QApplication::exec();
  app.CloseDocument();
  return nResult;
}
