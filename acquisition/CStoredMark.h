#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How far the day file in use is on the disk: its path, and its size once the lines of the
// last pass were synced (none when another program appended meanwhile, so the store cannot
// tell). Files of earlier days are on the disk whole.
struct CStoredMark {
  std::string strPath;
  std::optional<std::uint64_t> nSize;
};
