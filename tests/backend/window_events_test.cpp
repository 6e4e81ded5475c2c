// The window system's events read from a real GTK window with a WebKit view
// (needs a display; scripts/test provides Xvfb with a window manager).

#include "platform/gtk/window_events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Generous: a bound for a hung test, never a measure of speed.
constexpr auto kPatience = 30s;

TEST(WindowEventsTheme, ReadsDarkFromThePreferenceOrTheThemeName) {
  struct Case {
    bool prefer_dark;
    const char* name;
    const char* theme;
  };
  const std::vector<Case> cases = {
      {false, "Adwaita", "light"},     {true, "Adwaita", "dark"},   {false, "Adwaita-dark", "dark"},
      {false, "Yaru-Dark", "dark"},    {true, "", "dark"},          {false, "", "light"},
      {false, "darkness", "light"},    {false, "-dark", "dark"},    {false, "Arc-Darker", "light"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(theme_name_for(c.prefer_dark, c.name), c.theme) << c.prefer_dark << " " << c.name;
}

TEST(WindowEventsDrag, KeepsOnlyLocalFilePaths) {
  const char* uris[] = {"file:///home/u/quotes.csv", "https://korvel.tw/x",
                        "file:///tmp/a%20b.txt", "not a uri", nullptr};
  EXPECT_EQ(paths_from_uris(uris), (std::vector<std::string>{"/home/u/quotes.csv", "/tmp/a b.txt"}));
  EXPECT_TRUE(paths_from_uris(nullptr).empty());
}

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    settings_ = gtk_settings_get_default();
    gchar* theme_name = nullptr;
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark_, "gtk-theme-name",
                 &theme_name, nullptr);
    theme_name_.reset(theme_name);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_window_set_default_size(window_, 320, 240);
    connect_window_events(window_, view_, [this](const std::string& event, const std::string& json) {
      events_.emplace_back(event, Json::parse(json));
    });
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    if (settings_) {
      g_object_set(settings_, "gtk-application-prefer-dark-theme", prefer_dark_, "gtk-theme-name",
                   theme_name_.get(), nullptr);
    }
  }

  // Runs the loop until `done` holds; false when it never did.
  bool run_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
  }

  // The payload of the last `event` reported so far, if any.
  const Json* last(const std::string& event) const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->first == event) return &it->second;
    return nullptr;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : events_) out.push_back(name);
    return out;
  }

  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  GtkSettings* settings_ = nullptr;
  gboolean prefer_dark_ = FALSE;
  GCharPtr theme_name_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::pair<std::string, Json>> events_;
};

TEST_F(WindowEvents, ResizeReportsTheInnerSizeInPhysicalPixelsOncePerChange) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  const Json first = {{"width", 320 * scale()}, {"height", 240 * scale()}};
  ASSERT_TRUE(run_until([&] { return last("host://resize") && *last("host://resize") == first; }))
      << "last resize: " << (last("host://resize") ? last("host://resize")->dump() : "none");

  gtk_window_resize(window_, 400, 300);
  const Json second = {{"width", 400 * scale()}, {"height", 300 * scale()}};
  ASSERT_TRUE(run_until([&] { return last("host://resize") && *last("host://resize") == second; }))
      << "last resize: " << (last("host://resize") ? last("host://resize")->dump() : "none");

  // The same size again is not a change.
  const auto count = std::ranges::count(names(), std::string("host://resize"));
  gtk_widget_queue_resize(GTK_WIDGET(view_));
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  EXPECT_EQ(std::ranges::count(names(), std::string("host://resize")), count);
}

TEST_F(WindowEvents, MoveReportsTheNewPosition) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_)) != FALSE; }));
  gtk_window_move(window_, 123, 77);
  ASSERT_TRUE(run_until([&] {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    const Json* moved = last("host://move");
    return x == 123 && y == 77 && moved &&
           *moved == Json{{"x", 123 * scale()}, {"y", 77 * scale()}};
  })) << "last move: " << (last("host://move") ? last("host://move")->dump() : "none");
}

TEST_F(WindowEvents, CloseRequestedThenDestroyed) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_close(window_);
  ASSERT_TRUE(run_until([&] { return last("host://destroyed") != nullptr; }));
  window_ = nullptr;  // the close went through: nothing vetoed it
  const auto all = names();
  const auto close = std::ranges::find(all, std::string("host://close-requested"));
  const auto destroyed = std::ranges::find(all, std::string("host://destroyed"));
  ASSERT_NE(close, all.end());
  EXPECT_LT(close, destroyed);
  EXPECT_EQ(*last("host://close-requested"), nullptr);
  EXPECT_EQ(*last("host://destroyed"), nullptr);

  // A gone window hears no more from the settings.
  const auto count = events_.size();
  g_object_set(settings_, "gtk-application-prefer-dark-theme", !prefer_dark_, nullptr);
  EXPECT_EQ(events_.size(), count);
}

TEST_F(WindowEvents, FocusAndBlurAreReportedOnChange) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_realized(GTK_WIDGET(window_)) != FALSE; }));
  events_.clear();
  auto send_focus = [&](bool in) {
    const Owned<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_FOCUS_CHANGE));
    event->focus_change.window =
        static_cast<GdkWindow*>(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_))));
    event->focus_change.in = in ? TRUE : FALSE;
    event->focus_change.send_event = TRUE;
    gtk_widget_send_focus_change(GTK_WIDGET(window_), event.get());
  };
  send_focus(true);
  send_focus(true);
  send_focus(false);
  std::vector<std::string> focus_events;
  for (const auto& [name, payload] : events_) {
    if (name == "host://focus" || name == "host://blur") {
      focus_events.push_back(name);
      EXPECT_EQ(payload, nullptr);
    }
  }
  EXPECT_EQ(focus_events, (std::vector<std::string>{"host://focus", "host://blur"}));
}

TEST_F(WindowEvents, ThemeChangesFollowTheSettings) {
  g_object_set(settings_, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
               nullptr);
  events_.clear();
  g_object_set(settings_, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  g_object_set(settings_, "gtk-theme-name", "Adwaita-dark", nullptr);  // still dark: no event
  g_object_set(settings_, "gtk-application-prefer-dark-theme", FALSE, nullptr);  // name says dark
  g_object_set(settings_, "gtk-theme-name", "Adwaita", nullptr);
  std::vector<Json> themes;
  for (const auto& [name, payload] : events_)
    if (name == "host://theme-changed") themes.push_back(payload);
  EXPECT_EQ(themes, (std::vector<Json>{"dark", "light"}));
}

}  // namespace
}  // namespace korvel::gtk
