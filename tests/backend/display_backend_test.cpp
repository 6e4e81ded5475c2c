// Which displays GTK is asked to open in which session. That the mini
// window is then kept above is watched by the GNOME Shell system tests.

#include "platform/gtk/display_backend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::gtk {
namespace {

TEST(DisplayBackend, XwaylandFirstOnlyInAGnomeWaylandSessionWithoutTheUsersChoice) {
  struct Case {
    SessionEnvironment session;
    const char* backends;  // null: GTK's own choice
  };
  const std::vector<Case> cases = {
      {{"", "wayland-0", ":0", "GNOME"}, "x11,wayland"},
      {{"", "wayland-0", ":0", "ubuntu:GNOME"}, "x11,wayland"},
      {{"", "wayland-0", ":0", "GNOME-Classic:GNOME"}, "x11,wayland"},
      {{"wayland", "wayland-0", ":0", "GNOME"}, nullptr},  // the user's, kept
      {{"x11", "wayland-0", ":0", "GNOME"}, nullptr},
      {{"", "wayland-0", "", "GNOME"}, nullptr},  // no Xwayland in the session
      {{"", "", ":0", "GNOME"}, nullptr},         // an X11 session
      {{"", "wayland-0", ":0", "KDE"}, nullptr},
      {{"", "wayland-0", ":0", "GNOME-Flashback"}, nullptr},  // a name, not GNOME itself
      {{"", "wayland-0", ":0", ""}, nullptr},
  };
  for (const auto& c : cases) {
    const char* got = display_backends_for(c.session);
    const std::string label = std::string(c.session.gdk_backend) + "|" +
                              std::string(c.session.display) + "|" +
                              std::string(c.session.current_desktop);
    if (c.backends) {
      ASSERT_NE(got, nullptr) << label;
      EXPECT_STREQ(got, c.backends) << label;
    } else {
      EXPECT_EQ(got, nullptr) << label;
    }
  }
}

}  // namespace
}  // namespace korvel::gtk
