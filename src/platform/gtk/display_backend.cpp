// Xwayland for the whole program in a GNOME or Plasma Wayland session.
//
// Why: the mini quote window exists to stay above every other program's
// window, and under Wayland no protocol lets a client ask for that. Mutter
// and KWin both keep an X11 client's _NET_WM_STATE_ABOVE window above, and
// follow the user's own toggle of it. Mutter offers a program nothing else.
// KWin's scripting over D-Bus could set keepAbove on the program's Wayland
// window, but only on the window it found: every mini window opened again
// is a new one for KWin, so the script would run (and race the mapping)
// each time, reading the state back needs a call from KWin into the
// program, and KWin 6 moved the scripts' D-Bus paths. Measured: start time,
// memory and focus with the shells' tokens (taken as X11 startup ids) are
// as good under Xwayland; its cost is the picture under a fractional scale,
// drawn at 1x and enlarged (blurred) by the compositor where a Wayland
// client draws at 2x. The README says so. Other sessions keep GTK's order.
#include "platform/gtk/display_backend.hpp"

#include <cstdlib>

namespace korvel::gtk {
namespace {

// XDG_CURRENT_DESKTOP is a colon-separated list of names.
bool names(std::string_view desktops, std::string_view desktop) {
  while (!desktops.empty()) {
    const auto colon = desktops.find(':');
    if (desktops.substr(0, colon) == desktop) return true;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> display_backends(const EnvironmentLookup& env) {
  // What the user set is kept, whatever it is.
  if (env("GDK_BACKEND")) return std::nullopt;
  const auto desktops = env("XDG_CURRENT_DESKTOP");
  if (!desktops || !(names(*desktops, "GNOME") || names(*desktops, "KDE"))) return std::nullopt;
  // Without Xwayland (no DISPLAY) the program stays a Wayland client; when
  // the X server cannot be reached, GDK falls back to Wayland.
  if (!non_empty(env("WAYLAND_DISPLAY")) || !non_empty(env("DISPLAY"))) return std::nullopt;
  return "x11,wayland";
}

std::optional<std::string> display_backends() {
  return display_backends([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace korvel::gtk
