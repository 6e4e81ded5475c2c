// The backend GDK is given in a Plasma Wayland session, from the variables a
// session sets and those a user may set.

#include "platform/gtk/plasma_backend.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace korvel::gtk {
namespace {

struct Case {
  const char* what;
  // The transparent comparison lets find() take the string_view that the lookup below receives,
  // without building a string first.
  std::map<std::string, std::string, std::less<>> env;
  std::optional<std::string> backends;
};

TEST(PlasmaBackendTest, XwaylandOnlyInAPlasmaWaylandSessionWithoutAUsersChoice) {
  // A complete environment that does get the Xwayland choice. The refused cases each change or
  // remove one variable of it, so a refusal can be put down to that variable.
  const std::map<std::string, std::string, std::less<>> plasma{
      {"XDG_CURRENT_DESKTOP", "KDE"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}};
  auto with = [&](std::map<std::string, std::string, std::less<>> changes) {
    auto env = plasma;
    for (auto& [k, v] : changes) env[k] = v;
    return env;
  };
  // Removing a variable differs from setting it to nothing: an empty GDK_BACKEND still counts as
  // the user's choice, while an empty DISPLAY counts as no display.
  auto without = [&](const std::string& name) {
    auto env = plasma;
    env.erase(name);
    return env;
  };
  const Case cases[] = {
      {"a Plasma Wayland session", plasma, "x11,wayland"},
      {"KDE among several desktops", with({{"XDG_CURRENT_DESKTOP", "ubuntu:KDE"}}), "x11,wayland"},
      {"the user's Wayland", with({{"GDK_BACKEND", "wayland"}}), std::nullopt},
      {"the user's X11", with({{"GDK_BACKEND", "x11"}}), std::nullopt},
      {"set but empty is still the user's", with({{"GDK_BACKEND", ""}}), std::nullopt},
      {"no Xwayland", without("DISPLAY"), std::nullopt},
      {"an empty DISPLAY", with({{"DISPLAY", ""}}), std::nullopt},
      {"a Plasma X11 session", without("WAYLAND_DISPLAY"), std::nullopt},
      {"GNOME", with({{"XDG_CURRENT_DESKTOP", "GNOME"}}), std::nullopt},
      {"a name that only contains KDE", with({{"XDG_CURRENT_DESKTOP", "KDEX:XKDE"}}), std::nullopt},
      {"no desktop named", without("XDG_CURRENT_DESKTOP"), std::nullopt},
  };
  for (const auto& c : cases) {
    // Reads the case's map instead of the process environment, so the session running the tests
    // has no influence. An absent name gives nullopt, an empty value an empty string.
    const auto got = plasma_backends([&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got, c.backends) << c.what;
  }
}

}  // namespace
}  // namespace korvel::gtk
