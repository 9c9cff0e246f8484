#pragma once

#include <chrono>
#include <thread>

// Polls a condition until it holds or the deadline passes. Tests wait on conditions with
// generous deadlines, never on fixed sleeps.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end)
      return predicate();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
