#pragma once
// Which of GDK's backends Korvel runs on in a KDE Plasma Wayland session.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::gtk {

// An environment variable's value, or nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// GDK's backends in the order to try them ("x11,wayland") when the program
// starts in a Plasma session under Wayland that also offers Xwayland and the
// user chose no backend; nullopt otherwise (GTK's own order then).
std::optional<std::string> plasma_backends(const EnvironmentLookup& env);

// The same, read from the process's environment.
std::optional<std::string> plasma_backends();

}  // namespace korvel::gtk
