// The backends GDK is given in which session, from the variables a session
// sets and those a user may set. That the mini window is then kept above is
// watched by the GNOME Shell and Plasma system tests.

#include "platform/gtk/display_backend.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace korvel::gtk {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

struct Case {
  const char* what;
  Environment env;
  // No value means that the function leaves the choice of backend alone.
  std::optional<std::string> backends;
};

// The full set that leads to "x11,wayland" for a matching desktop. The cases below each change or
// remove one variable of it.
Environment wayland_session(const std::string& desktop) {
  return {{"XDG_CURRENT_DESKTOP", desktop}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}};
}

// env is taken by value, so the shared sessions stay as they are for the next case. A variable
// that exists is overwritten, a new one added.
Environment with(Environment env, const Environment& changes) {
  for (const auto& [k, v] : changes) env[k] = v;
  return env;
}

Environment without(Environment env, const std::string& name) {
  env.erase(name);
  return env;
}

TEST(DisplayBackend, XwaylandFirstOnlyInAGnomeOrPlasmaWaylandSessionWithoutAUsersChoice) {
  const auto gnome = wayland_session("GNOME");
  const auto plasma = wayland_session("KDE");
  // The desktop variable is a list split at colons, matched by whole names: "GNOME-Classic:GNOME"
  // counts for its second entry, while "GNOME-Flashback" and "KDEX:XKDE" have no entry that
  // matches.
  const Case cases[] = {
      {"a GNOME Wayland session", gnome, "x11,wayland"},
      {"GNOME among several desktops", wayland_session("ubuntu:GNOME"), "x11,wayland"},
      {"GNOME Classic", wayland_session("GNOME-Classic:GNOME"), "x11,wayland"},
      {"a Plasma Wayland session", plasma, "x11,wayland"},
      {"KDE among several desktops", wayland_session("ubuntu:KDE"), "x11,wayland"},
      {"the user's Wayland", with(gnome, {{"GDK_BACKEND", "wayland"}}), std::nullopt},
      {"the user's X11", with(plasma, {{"GDK_BACKEND", "x11"}}), std::nullopt},
      {"set but empty is still the user's", with(plasma, {{"GDK_BACKEND", ""}}), std::nullopt},
      {"no Xwayland", without(gnome, "DISPLAY"), std::nullopt},
      {"an empty DISPLAY", with(plasma, {{"DISPLAY", ""}}), std::nullopt},
      {"an X11 session", without(gnome, "WAYLAND_DISPLAY"), std::nullopt},
      {"a desktop named after GNOME", wayland_session("GNOME-Flashback"), std::nullopt},
      {"names that only contain KDE", wayland_session("KDEX:XKDE"), std::nullopt},
      {"another desktop", wayland_session("XFCE"), std::nullopt},
      {"no desktop named", without(gnome, "XDG_CURRENT_DESKTOP"), std::nullopt},
  };
  for (const auto& c : cases) {
    // The lookup keeps an unset variable (no value) apart from an empty one (""). Cases need the
    // difference: an empty GDK_BACKEND still counts as the user's choice, while an empty DISPLAY
    // counts as no Xwayland.
    const auto got = display_backends([&](std::string_view name) -> std::optional<std::string> {
      // Searching with a string_view works because the map compares with std::less<>.
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got, c.backends) << c.what;
  }
}

}  // namespace
}  // namespace korvel::gtk
