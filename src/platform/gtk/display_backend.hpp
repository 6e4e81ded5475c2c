#pragma once
// Which of the session's displays GTK opens, before it opens one.

#include <string_view>

namespace korvel::gtk {

// What a GNOME Wayland session's environment calls for: "x11,wayland" (its
// Xwayland first, the Wayland display if that fails), or null for GTK's own
// choice. A GDK_BACKEND the user set is always theirs.
struct SessionEnvironment {
  std::string_view gdk_backend;
  std::string_view wayland_display;
  std::string_view display;
  std::string_view current_desktop;  // XDG_CURRENT_DESKTOP, a colon-separated list
};
const char* display_backends_for(const SessionEnvironment& session);

// Asks GTK for those, read from this process's environment.
void choose_display_backend();

}  // namespace korvel::gtk
