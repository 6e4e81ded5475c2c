#pragma once
// Which of GDK's backends the program tries, before GTK opens a display.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::gtk {

// An environment variable's value, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// GDK's backends in the order to try them ("x11,wayland": the session's
// Xwayland first, its Wayland display if that fails) in a GNOME or KDE
// Plasma Wayland session that offers Xwayland, when the user chose no
// backend; nullopt otherwise (GTK's own order then).
std::optional<std::string> display_backends(const EnvironmentLookup& env);

// The same, read from the process's environment.
std::optional<std::string> display_backends();

}  // namespace korvel::gtk
