// What GTK reports about a real window, the monitors and the pointer (needs a
// display with a window manager; scripts/test provides Xvfb and openbox).

#include "platform/gtk/window_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "support/eventually.hpp"

namespace korvel::gtk {
namespace {

using namespace std::chrono_literals;

// Every event waiting in the main loop between checks.
bool pump_until(const std::function<bool()>& done) {
  // Polls `done` and, after each miss, runs the default main context, where GTK's signals and X
  // events are delivered on this thread. Nothing GTK reports can change while a test merely waits
  // without this.
  return test::eventually(done, [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // The X server and the window manager are other processes and need time to answer; without the
    // sleep the loop would spin.
    test::short_sleep();
  });
}

// Gives each test a new toplevel that is not shown yet, so that a test can read its state before
// calling show() itself.
class WindowState : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, with `window_` null;
    // hence the check there.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, "State of a window");
    gtk_window_set_default_size(window_, 320, 240);
    gtk_window_move(window_, 100, 80);
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    // Handles what the destruction left in the queue, so that it does not run in the next test.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // Shows the window and waits until the X server has mapped it (and the
  // window manager framed it).
  void show() {
    // The handler writes to this local through its address, so it must be disconnected before the
    // function returns on either outcome.
    bool mapped = false;
    const gulong id = g_signal_connect(
        window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          // FALSE lets GTK's other handlers see the event as well.
          return FALSE;
        }),
        &mapped);
    gtk_widget_show_all(GTK_WIDGET(window_));
    const bool done = pump_until([&] { return mapped; });
    g_signal_handler_disconnect(window_, id);
    ASSERT_TRUE(done);
  }

  GtkWindow* window_ = nullptr;
  // The fixture never asks GTK to keep the window above others, so a true `always_on_top` in a
  // state can only have come from here.
  WindowTraits traits_{.maximizable = false,
                       .minimizable = true,
                       .always_on_top = true,
                       .theme = settings::Theme::Dark};
};

TEST_F(WindowState, BeforeAndAfterShowing) {
  auto before = window_state(window_, traits_);
  EXPECT_EQ(before.title, "State of a window");
  EXPECT_FALSE(before.visible);
  EXPECT_FALSE(window_monitor(window_));

  // Asked for as the program's windows ask for it.
  gtk_window_set_keep_above(window_, TRUE);
  show();
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  auto s = window_state(window_, traits_);
  EXPECT_EQ(s.scale_factor, scale);
  EXPECT_EQ(s.inner_size, (platform::PhysicalSize{320u * scale, 240u * scale}));
  // The window manager's frame holds the content and a title bar.
  EXPECT_GE(s.outer_size.width, s.inner_size.width);
  EXPECT_GT(s.outer_size.height, s.inner_size.height);
  EXPECT_LE(s.outer_position.x, s.inner_position.x);
  EXPECT_LE(s.outer_position.y, s.inner_position.y);
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.decorated);
  EXPECT_TRUE(s.resizable);
  EXPECT_TRUE(s.closable);
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.fullscreen);
  EXPECT_FALSE(s.minimized);
  // What GTK keeps no record of comes from the traits.
  EXPECT_FALSE(s.maximizable);
  EXPECT_EQ(s.theme, settings::Theme::Dark);
  // Above, as the window manager keeps it; and not once it stopped.
  EXPECT_TRUE(s.always_on_top);
  gtk_window_set_keep_above(window_, FALSE);
  EXPECT_TRUE(pump_until([&] { return !window_state(window_, traits_).always_on_top; }));

  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_deletable(window_, FALSE);
  gtk_widget_set_sensitive(GTK_WIDGET(window_), FALSE);
  s = window_state(window_, traits_);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.closable);
  EXPECT_FALSE(s.enabled);

  gtk_widget_hide(GTK_WIDGET(window_));
  EXPECT_FALSE(window_state(window_, traits_).visible);
}

TEST_F(WindowState, MaximizeGoesThroughTheWindowManager) {
  show();
  EXPECT_FALSE(window_state(window_, traits_).maximized);
  gtk_window_maximize(window_);
  // The maximized flag and the new size come in separate events.
  EXPECT_TRUE(pump_until([&] {
    const auto now = window_state(window_, traits_);
    return now.maximized && now.inner_size.width > 320u * static_cast<unsigned>(now.scale_factor);
  }));
  // The window's monitor bounds the result: wider than at the start, yet no wider than the work
  // area.
  const auto monitor = window_monitor(window_);
  ASSERT_TRUE(monitor);
  const auto s = window_state(window_, traits_);
  EXPECT_LE(s.inner_size.width, monitor->work_area_size.width);
  EXPECT_GT(s.inner_size.width, 320u * static_cast<unsigned>(s.scale_factor));
  gtk_window_unmaximize(window_);
  EXPECT_TRUE(pump_until([&] { return !window_state(window_, traits_).maximized; }));
}

TEST_F(WindowState, MonitorsAndTheWindowsMonitor) {
  const auto monitors = display_monitors();
  ASSERT_FALSE(monitors.empty());
  for (const auto& m : monitors) {
    EXPECT_GT(m.size.width, 0u);
    EXPECT_GT(m.size.height, 0u);
    EXPECT_GE(m.scale_factor, 1.0);
    // The work area lies within the monitor.
    EXPECT_GE(m.work_area_position.x, m.position.x);
    EXPECT_LE(m.work_area_size.width, m.size.width);
  }
  show();
  const auto current = window_monitor(window_);
  ASSERT_TRUE(current);
  // The window's monitor is looked up separately, so it is matched by its values with an entry of
  // the list.
  EXPECT_TRUE(std::ranges::any_of(monitors, [&](const platform::Monitor& m) {
    return m.position == current->position && m.size == current->size && m.name == current->name;
  }));
  // A display may name no primary monitor; that is not a failure.
  if (auto primary = display_primary_monitor()) {
    EXPECT_TRUE(std::ranges::any_of(
        monitors, [&](const platform::Monitor& m) { return m.position == primary->position; }));
  }
}

TEST_F(WindowState, PointerPositionFollowsThePointer) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  ASSERT_NE(pointer, nullptr);
  const auto monitors = display_monitors();
  ASSERT_FALSE(monitors.empty());
  // Monitor positions are physical pixels while the warp takes logical ones. With the first
  // monitor at x 1920 and scale 2, the pointer goes to 1920 / 2 + 37 = 997 and is expected at
  // 1994.
  const int scale = static_cast<int>(monitors.front().scale_factor);
  const int x = monitors.front().position.x / scale + 37;
  const int y = monitors.front().position.y / scale + 53;
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
  // Sends the warp and waits until the X server has processed it, before the polling starts.
  gdk_display_sync(display);
  EXPECT_TRUE(pump_until([&] {
    auto p = pointer_position();
    return p && *p == platform::PhysicalPosition{x * scale, y * scale};
  }));
}

// Needs neither window nor display, so it does without the fixture. The whole string must match:
// "2.44.1" passes, "2.44" and "2.44.1-dev" do not.
TEST(WebEngine, VersionIsThreeNumbers) {
  const std::string version = web_engine_version();
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(2\.[0-9]+\.[0-9]+)"))) << version;
}

}  // namespace
}  // namespace korvel::gtk
