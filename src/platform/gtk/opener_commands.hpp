#pragma once
// The commands that open files and addresses on Linux desktops.

#include "platform/launcher.hpp"

namespace korvel::gtk {

// xdg-open, or the program a name stands for, found on PATH.
platform::OpenerCommands linux_opener_commands();

}  // namespace korvel::gtk
