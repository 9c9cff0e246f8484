#pragma once

#include <array>
#include <cstddef>

inline constexpr std::size_t kFrameSize = 9;

// The 9 bytes of one frame as read from the port. No byte is tested.
struct SerialFrame {
  std::array<unsigned char, kFrameSize> abBytes{};
};
