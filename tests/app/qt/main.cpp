/*
 * Runs the one test suite named by the first argument and returns Qt Test's result, or prints the
 * usage and returns 2. It also holds the two font helpers with which suites obtain a known row
 * height.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "tests/app/qt/TestSuites.h"

// Negative leading is ignored, so lines never come closer than the font's height.
int LineHeight(const QFont& font) {
  const QFontMetrics metrics(font);
  return metrics.height() + (metrics.leading() > 0 ? metrics.leading() : 0);
}

// Tries pixel sizes 6 to 39 and takes the smallest that fits. Callers have to check the result,
// since the fallback may have another height.
QFont FontWithLineHeight(int nHeight) {
  for (int nPixels = 6; nPixels < 40; ++nPixels) {
    QFont font("DejaVu Sans");
    font.setPixelSize(nPixels);
    if (LineHeight(font) == nHeight)
      return font;
  }
  return QFont();
}

// Usage: test_app SUITE [Qt Test options]. One CTest entry runs each suite.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::map<std::string, std::function<std::unique_ptr<QObject>()>> suites = {
      {"View", CreateViewTest},
      {"Frame", CreateFrameTest},
      {"About", CreateAboutTest},
      {"App", CreateAppTest},
      {"Startup", CreateStartupTest},
      {"SettingsCommand", CreateSettingsCommandTest},
      {"SmallScreen", CreateSmallScreenTest},
  };
  if (argc < 2 || suites.count(argv[1]) == 0) {
    std::fprintf(stderr,
                 "usage: %s View|Frame|About|App|Startup|SettingsCommand|SmallScreen [Qt Test "
                 "options]\n",
                 argv[0]);
    return 2;
  }
  std::unique_ptr<QObject> pSuite = suites.at(argv[1])();
  // Qt Test sees the program name followed by its own options.
  argv[1] = argv[0];
  // "test_app View -v2" reaches Qt Test as "test_app -v2", with a count of 2.
  return QTest::qExec(pSuite.get(), argc - 1, argv + 1);
}
