#pragma once

#include <QFont>
#include <QObject>
#include <memory>

// The Qt Test classes of the window, one per behaviour; the runner picks them by name.
std::unique_ptr<QObject> CreateViewTest();
std::unique_ptr<QObject> CreateFrameTest();
std::unique_ptr<QObject> CreateAboutTest();
std::unique_ptr<QObject> CreateAppTest();
std::unique_ptr<QObject> CreateStartupTest();
std::unique_ptr<QObject> CreateSettingsCommandTest();
std::unique_ptr<QObject> CreateSmallScreenTest();  // on the screen of small-screen.json

// A DejaVu Sans font whose line height (height plus external leading) is nHeight pixels;
// the default font when none has it.
QFont FontWithLineHeight(int nHeight);
int LineHeight(const QFont& font);
