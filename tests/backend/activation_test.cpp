// Activation tokens: which may be passed on, the time in a startup id, which
// token a desktop knows, and the launcher's tokens read from the
// environment. Presenting with them is watched by the system tests.

#include "platform/gtk/activation.hpp"

#include <gdk/gdkwayland.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.hpp"

namespace korvel::gtk {
namespace {

TEST(ActivationToken, OnlyShortPrintableUtf8IsPassedOn) {
  struct Case {
    std::string token;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"kwin-1", true},
      {"gnome-shell/Korvel/1234-1-host_TIME5678", true},
      {"台股-1", true},
      {std::string(1024, 't'), true},
      {std::string(1025, 't'), false},  // no longer fits a Wayland message with the rest
      {"", false},
      {"tab\there", false},
      {std::string("nul\0inside", 10), false},
      {"del\x7f", false},
      {"\xff\xfe", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(usable_token(c.token), c.usable) << c.token;
}

TEST(ActivationToken, ReadsTheTimeAtTheEndOfAStartupId) {
  struct Case {
    const char* id;
    std::optional<std::uint32_t> time;
  };
  const std::vector<Case> cases = {
      {"launcher-1_TIME4242", 4242},
      {"a_TIME1_TIME77", 77},  // the last one counts
      {"_TIME4294967295", 4294967295u},
      {"_TIME4294967296", std::nullopt},  // past an X timestamp
      {"kwin-1", std::nullopt},
      {"launcher_TIME", std::nullopt},
      {"launcher_TIME12x", std::nullopt},
      {"launcher_TIME-3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_id_time(c.id), c.time) << c.id;
}

TEST(ActivationToken, EachDesktopHasItsOwnTokenFirst) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GdkDisplay* display = gdk_display_get_default();
  const bool wayland = GDK_IS_WAYLAND_DISPLAY(display);
  const LaunchTokens both{"xdg", "startup_TIME1"};
  EXPECT_EQ(both.for_display(display), wayland ? "xdg" : "startup_TIME1");
  EXPECT_EQ((LaunchTokens{"xdg", ""}).for_display(display), "xdg");
  EXPECT_EQ((LaunchTokens{"", "startup_TIME1"}).for_display(display), "startup_TIME1");
  EXPECT_EQ((LaunchTokens{}).for_display(display), "");
}

TEST(ActivationToken, TheLaunchersTokensAreTakenFromTheEnvironment) {
  {
    const test::ScopedEnv token("XDG_ACTIVATION_TOKEN", "xdg-7");
    const test::ScopedEnv id("DESKTOP_STARTUP_ID", "launcher-7_TIME70");
    const LaunchTokens launch = take_launch_tokens();
    EXPECT_EQ(launch.activation_token, "xdg-7");
    EXPECT_EQ(launch.startup_id, "launcher-7_TIME70");
    // Programs started later must not reuse the token; GTK takes the id.
    EXPECT_EQ(g_getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_STREQ(g_getenv("DESKTOP_STARTUP_ID"), "launcher-7_TIME70");
  }
  const test::ScopedEnv token("XDG_ACTIVATION_TOKEN", "bad\ntoken");
  EXPECT_EQ(take_launch_tokens().activation_token, "");
}

}  // namespace
}  // namespace korvel::gtk
