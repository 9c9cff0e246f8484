#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The program's length limits, each in one place. Lengths count bytes, without the
// terminating zero of the fixed buffers they stand for.

// Longest output folder, and longest path of a day file: the settings record, the folder
// dialog and the store all keep to it.
inline constexpr std::size_t kMaxPath = 260;

// Longest port name this platform accepts. Windows names its ports COM1..COM256; Linux
// device names (ttyUSB0, /dev/serial/by-id/...) are longer.
#ifdef _WIN32
inline constexpr std::size_t kMaxPortName = 6;
#else
inline constexpr std::size_t kMaxPortName = 260;
#endif

// The one check of a port name's length; false with strWhy when it is too long.
[[nodiscard]] inline bool CheckPortNameLength(std::string_view strName, std::string& strWhy) {
  if (strName.size() <= kMaxPortName)
    return true;
  strWhy = "the port name is longer than " + std::to_string(kMaxPortName) + " bytes";
  return false;
}
