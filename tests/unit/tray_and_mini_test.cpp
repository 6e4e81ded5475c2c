#include <gtest/gtest.h>

#include "app/tray_and_mini.hpp"
#include "support/memory_backend.hpp"

namespace korvel::app {
namespace {

using test::MemoryApp;

const settings::AppSettings& app_settings() {
  static const settings::AppSettings s = settings::build_app_settings();
  return s;
}

platform::WindowSpec main_spec() {
  const auto& s = app_settings();
  return {s.windows.at(0), s.service_url.str()};
}

TEST(MiniWindow, CreatedWithItsProperties) {
  MemoryApp app;
  ASSERT_TRUE(open_mini_window(app, app_settings()));
  auto* w = app.window("mini");
  ASSERT_NE(w, nullptr);
  const auto& ws = w->spec.settings;
  EXPECT_EQ(w->spec.url, app_settings().service_url.str() + "mini");
  EXPECT_EQ(w->spec.related, "main");  // shares the main page's web process
  EXPECT_EQ(ws.title, "柯維爾 迷你看盤");
  EXPECT_EQ(ws.inner_size, (settings::Size{320, 600}));
  EXPECT_FALSE(ws.resizable);
  EXPECT_TRUE(ws.decorations);
  EXPECT_TRUE(ws.always_on_top);
  EXPECT_FALSE(ws.always_on_bottom);
  EXPECT_TRUE(ws.visible);
  EXPECT_TRUE(ws.focused);
  EXPECT_FALSE(ws.center);
  EXPECT_FALSE(ws.position);
  EXPECT_FALSE(ws.min_inner_size);
}

TEST(MiniWindow, OneWindowWhicheverWayItIsAskedFor) {
  // Pages and the tray menu, in either order, leave one window.
  const std::vector<std::vector<bool>> orders = {
      {true, true}, {false, false}, {true, false}, {false, true}, {true, false, true}};
  for (const auto& order : orders) {
    MemoryApp app;
    for (bool from_menu : order) {
      if (from_menu) {
        handle_menu_event(app, app_settings(), "mini");
      } else {
        EXPECT_TRUE(open_mini_window(app, app_settings()));
      }
    }
    EXPECT_EQ(app.creations, 1);
    auto* w = app.window("mini");
    ASSERT_NE(w, nullptr);
    // Every call after the first shows and focuses the open window.
    EXPECT_EQ(w->shows, static_cast<int>(order.size()) - 1);
    EXPECT_EQ(w->focuses, static_cast<int>(order.size()) - 1);
  }
}

TEST(MiniWindow, ShowFailureStillFocusesAndSucceeds) {
  MemoryApp app;
  ASSERT_TRUE(open_mini_window(app, app_settings()));
  app.window("mini")->fail_show = true;
  EXPECT_TRUE(open_mini_window(app, app_settings()));
  EXPECT_EQ(app.window("mini")->focuses, 1);
}

TEST(MiniWindow, CreationFailureReachesThePageButNotTheMenu) {
  MemoryApp app;
  app.fail_create = "the window system refused the window";
  auto result = open_mini_window(app, app_settings());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the window system refused the window");
  handle_menu_event(app, app_settings(), "mini");  // dropped silently
  EXPECT_EQ(app.window("mini"), nullptr);
  EXPECT_FALSE(app.exit_status);
}

TEST(MiniWindow, RecreatedAfterClose) {
  MemoryApp app;
  ASSERT_TRUE(app.create_window(main_spec()));
  ASSERT_TRUE(open_mini_window(app, app_settings()));
  app.close("mini");
  ASSERT_TRUE(open_mini_window(app, app_settings()));
  EXPECT_EQ(app.creations, 3);
  EXPECT_EQ(app.window("mini")->shows, 0);
}

TEST(TrayMenu, ItemsInOrder) {
  MemoryApp app;
  ASSERT_TRUE(build_tray(app, app, app_settings()));
  ASSERT_TRUE(app.tray);
  const auto& menu = app.tray->menu;
  ASSERT_EQ(menu.size(), 3u);
  const char* ids[] = {"open", "mini", "quit"};
  const char* texts[] = {"開啟主視窗", "迷你看盤視窗", "結束"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(menu[i].id, ids[i]);
    EXPECT_EQ(menu[i].text, texts[i]);
    EXPECT_TRUE(menu[i].enabled);
    EXPECT_EQ(menu[i].accelerator, "");
  }
  EXPECT_EQ(app.tray->tooltip, "柯維爾 台股到價提醒");
  EXPECT_EQ(app.tray->icon.rgba.data(), app_settings().icon.rgba.data());
  EXPECT_EQ(app.tray->icon.width, 512u);
}

TEST(TrayMenu, FailureIsReturned) {
  MemoryApp app;
  app.fail_tray = "no bus";
  auto r = build_tray(app, app, app_settings());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no bus");
}

// The menu handler, by item id: what happens to the main window, the mini
// window and the exit status.
TEST(TrayMenu, HandlerTable) {
  struct Case {
    const char* id;
    bool main_shown;
    bool mini_created;
    bool exits;
  } cases[] = {
      {"open", true, false, false},  {"mini", false, true, false},   {"quit", false, false, true},
      {"Open", false, false, false}, {"open ", false, false, false}, {"QUIT", false, false, false},
      {"", false, false, false},     {"about", false, false, false},
  };
  for (const auto& c : cases) {
    MemoryApp app;
    ASSERT_TRUE(build_tray(app, app, app_settings()));
    ASSERT_TRUE(app.create_window(main_spec()));
    app.tray->on_menu(c.id);
    app.drain();
    EXPECT_EQ(app.window("main")->shows == 1 && app.window("main")->focuses == 1, c.main_shown)
        << c.id;
    EXPECT_EQ(app.window("mini") != nullptr, c.mini_created) << c.id;
    EXPECT_EQ(app.exit_status == 0, c.exits) << c.id;
  }
}

TEST(TrayMenu, QuitExitsWithBothWindowsOpen) {
  MemoryApp app;
  ASSERT_TRUE(app.create_window(main_spec()));
  ASSERT_TRUE(open_mini_window(app, app_settings()));
  handle_menu_event(app, app_settings(), "quit");
  app.drain();
  EXPECT_EQ(app.exit_status, 0);
}

TEST(TrayIcon, ClicksOfAnyButtonShowMain) {
  using platform::ButtonState;
  using platform::MouseButton;
  const platform::TrayEvent clicks[] = {
      platform::TrayClick{MouseButton::Left, ButtonState::Up},
      platform::TrayClick{MouseButton::Right, ButtonState::Down},
      platform::TrayClick{MouseButton::Middle, ButtonState::Up},
  };
  for (const auto& e : clicks) {
    MemoryApp app;
    ASSERT_TRUE(app.create_window(main_spec()));
    handle_tray_event(app, e);
    EXPECT_EQ(app.window("main")->shows, 1);
    EXPECT_EQ(app.window("main")->focuses, 1);
  }
  const platform::TrayEvent ignored[] = {platform::TrayDoubleClick{}, platform::TrayEnter{},
                                         platform::TrayMove{}, platform::TrayLeave{}};
  for (const auto& e : ignored) {
    MemoryApp app;
    ASSERT_TRUE(app.create_window(main_spec()));
    handle_tray_event(app, e);
    EXPECT_EQ(app.window("main")->shows, 0);
  }
}

TEST(TrayIcon, MissingMainDoesNothing) {
  MemoryApp app;
  ASSERT_TRUE(open_mini_window(app, app_settings()));
  handle_tray_event(app, platform::TrayClick{});
  handle_menu_event(app, app_settings(), "open");
  EXPECT_EQ(app.window("main"), nullptr);
  EXPECT_EQ(app.creations, 1);
  EXPECT_FALSE(app.exit_status);
}

}  // namespace
}  // namespace korvel::app
