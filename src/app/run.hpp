#pragma once

#include "platform/backend.hpp"

namespace korvel::app {

// Exit statuses: the tray's quit, the last window closed, or a start that
// handed over to the running program; and a failure at start.
inline constexpr int kExitOk = 0;
inline constexpr int kStartFailure = 101;

// Assembles the program on `backend` and runs it until it ends; returns the
// process's exit status (101 for a failure at start, after its message).
int run(platform::Backend backend);

}  // namespace korvel::app
