#pragma once

#include "app/exit_status.hpp"
#include "platform/backend.hpp"

namespace korvel::app {

// Assembles the program on `backend` and runs it until it ends; returns the
// process's exit status (101 for a failure at start, after its message).
int run(platform::Backend backend);

}  // namespace korvel::app
