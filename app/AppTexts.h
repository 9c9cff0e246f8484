#pragma once

#include <string>
#include <string_view>

// The words and sizes every front-end shares, so that the windows and the headless logger
// say the same thing the same way.

inline constexpr const char* kAppTitle = "TallyScribe";
// The restored window's outer frame, where the screen has room for it.
inline constexpr int kFrameWidth = 1024;
inline constexpr int kFrameHeight = 700;

// The box shown when a window could not start (nobody reads stderr from a menu).
std::string StartFailedText(std::string_view strWhy);
// The settings could not be saved.
inline constexpr const char* kSaveFailed =
    "It was not possible to save the configuration information.";
// The box shown when the settings could not be saved: which file and why, so that the user
// can mend it.
std::string SaveFailedText(std::string_view strIniPath, std::string_view strError);
// One line on stderr: "tallyscribe: " and strWhy.
void PrintFailure(std::string_view strWhy);
