// Xwayland for the whole program in a Plasma Wayland session.
//
// Why: the mini quote window must stay above other programs' windows, and
// under Wayland no protocol lets a client ask for that; KWin keeps an
// Xwayland client's keep-above window above, as on X11, and answers the
// user's own toggle of it. The other way, a KWin script loaded over D-Bus
// that sets keepAbove on the program's Wayland window, holds only for the
// window it found: every mini window opened again is a new one for KWin,
// so the script would run (and race the window's mapping) each time, the
// state read back needs a call from KWin into the program, and KWin 6 moved
// the scripts' D-Bus paths. Measured under KWin 5.27: both start in the
// same 0.26 s; a script takes 2-13 ms. Xwayland's cost is the picture under
// a fractional scale: at 150 % GTK draws at 1x and KWin enlarges it
// (blurred), where a Wayland client draws at 2x. The README says so.
#include "platform/gtk/plasma_backend.hpp"

#include <cstdlib>

namespace korvel::gtk {
namespace {

bool lists_kde(std::string_view desktops) {
  while (!desktops.empty()) {
    const auto colon = desktops.find(':');
    if (desktops.substr(0, colon) == "KDE") return true;
    if (colon == std::string_view::npos) break;
    desktops.remove_prefix(colon + 1);
  }
  return false;
}

bool non_empty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> plasma_backends(const EnvironmentLookup& env) {
  // What the user set is kept, whatever it is.
  if (env("GDK_BACKEND")) return std::nullopt;
  const auto desktops = env("XDG_CURRENT_DESKTOP");
  if (!desktops || !lists_kde(*desktops)) return std::nullopt;
  // Without Xwayland (no DISPLAY) the program stays a Wayland client; when
  // the X server cannot be reached, GDK falls back to Wayland.
  if (!non_empty(env("WAYLAND_DISPLAY")) || !non_empty(env("DISPLAY"))) return std::nullopt;
  return "x11,wayland";
}

std::optional<std::string> plasma_backends() {
  return plasma_backends([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace korvel::gtk
