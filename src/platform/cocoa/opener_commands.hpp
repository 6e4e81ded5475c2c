#pragma once

#include "platform/launcher.hpp"

namespace korvel::cocoa {

// /usr/bin/open, alone or with -a and the application a name stands for.
// Names macOS has no application for (xdg-open) make open fail, and the
// call with them.
platform::OpenerCommands macos_opener_commands();

}  // namespace korvel::cocoa
