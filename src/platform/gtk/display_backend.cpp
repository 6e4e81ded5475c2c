// Which of the session's displays GTK opens.
#include "platform/gtk/display_backend.hpp"

#include <gdk/gdk.h>

#include <ranges>

namespace korvel::gtk {
namespace {

bool names_gnome(std::string_view desktops) {
  for (const auto name : std::views::split(desktops, ':'))
    if (std::string_view(name.begin(), name.end()) == "GNOME") return true;
  return false;
}

std::string_view env(const char* name) {
  const char* value = g_getenv(name);
  return value ? value : "";
}

}  // namespace

// Why Xwayland on GNOME: the mini window exists to stay above every other
// program's window, and mutter offers a Wayland client no way to ask for that
// (no protocol, no scripting a program may use), while it keeps an X11
// client's _NET_WM_STATE_ABOVE. What it costs there (measured, see the
// README): pages drawn at scale 1 and enlarged, blurred, under GNOME's
// experimental fractional scaling; start time, memory and focus with the
// Shell's tokens (taken as X11 startup ids) are as good. Other sessions keep
// GTK's own choice.
const char* display_backends_for(const SessionEnvironment& session) {
  if (!session.gdk_backend.empty()) return nullptr;
  if (session.wayland_display.empty() || session.display.empty()) return nullptr;
  if (!names_gnome(session.current_desktop)) return nullptr;
  return "x11,wayland";
}

void choose_display_backend() {
  const char* backends = display_backends_for(
      {env("GDK_BACKEND"), env("WAYLAND_DISPLAY"), env("DISPLAY"), env("XDG_CURRENT_DESKTOP")});
  if (backends) gdk_set_allowed_backends(backends);
}

}  // namespace korvel::gtk
