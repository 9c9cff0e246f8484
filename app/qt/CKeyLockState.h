#pragma once

// The toggle keys whose state the status bar shows, in the order of its panes.
enum class EKeyLock { kKana, kCaps, kNum, kScroll };
inline constexpr int kKeyLockCount = 4;

// Reads the keyboard's lock states where the window system tells them (X11 through its
// keyboard extension). Elsewhere every lock reads as off. Window thread only.
class CKeyLockState {
 public:
  bool IsAvailable() const;
  bool IsOn(EKeyLock eKey) const;
};
