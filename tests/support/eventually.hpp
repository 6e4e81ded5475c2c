#pragma once
// Waiting in a test for what another thread, process or the main loop
// brings about.

#include <chrono>
#include <functional>
#include <thread>

namespace korvel::test {

// Generous: a bound for a hung test, never a measure of speed.
inline constexpr std::chrono::seconds kPatience{30};

inline void short_sleep() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Checks `done` until it holds, running `between` after each miss (a short
// sleep unless given, such as a turn of a main loop); false once kPatience
// has passed, so that a broken build fails instead of hanging.
inline bool eventually(const std::function<bool()>& done,
                       const std::function<void()>& between = short_sleep) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    between();
  }
  return true;
}

}  // namespace korvel::test
