// The window system's reports read from a real GTK window with a WebKit view
// (needs a display; scripts/test provides Xvfb with a window manager). Which
// of them are news, and what pages hear, is the core's (unit tests).

#include "platform/gtk/window_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "support/eventually.hpp"

namespace korvel::gtk {
namespace {

namespace we = platform::window_events;
using settings::Theme;
using namespace std::chrono_literals;

// A theme is dark when the preference says so or its name ends in "-dark" in either case. The
// suffix has to end the name: "Yaru-Dark" is dark, but "Arc-Darker" and "darkness" are light.
TEST(WindowEventsTheme, ReadsDarkFromThePreferenceOrTheThemeName) {
  struct Case {
    bool prefer_dark;
    const char* name;
    Theme theme;
  };
  const std::vector<Case> cases = {
      {false, "Adwaita", Theme::Light},
      {true, "Adwaita", Theme::Dark},
      {false, "Adwaita-dark", Theme::Dark},
      {false, "Yaru-Dark", Theme::Dark},
      {true, "", Theme::Dark},
      {false, "", Theme::Light},
      {false, "darkness", Theme::Light},
      {false, "-dark", Theme::Dark},
      {false, "Arc-Darker", Theme::Light},
  };
  for (const auto& c : cases)
    EXPECT_EQ(theme_for(c.prefer_dark, c.name), c.theme) << c.prefer_dark << " " << c.name;
}

// The optional third argument stands in for the theme name, so "Adwaita" there makes
// "Adwaita-dark" light. It also takes a ":dark" ending, which must close the string just as
// "-dark" must.
TEST(WindowEventsTheme, TheGtkThemeVariableNamesTheThemeWhereItIsSet) {
  struct Case {
    bool prefer_dark;
    const char* name;
    const char* variable;
    Theme theme;
  };
  const std::vector<Case> cases = {
      {false, "Adwaita", "Adwaita:dark", Theme::Dark},
      {false, "Adwaita", "Adwaita-dark", Theme::Dark},
      {false, "Adwaita", "Adwaita-Dark", Theme::Dark},
      {false, "Adwaita-dark", "Adwaita", Theme::Light},  // the variable wins over the name
      {false, "Adwaita-dark", "", Theme::Light},
      {true, "Adwaita", "Adwaita", Theme::Dark},         // the preference wins over both
      {false, "Adwaita", "Adwaita:darker", Theme::Light},
  };
  for (const auto& c : cases)
    EXPECT_EQ(theme_for(c.prefer_dark, c.name, c.variable), c.theme)
        << c.prefer_dark << " " << c.name << " " << c.variable;
}

// Entries that are not local files are skipped without ending the walk, and the rest keep their
// order. Percent escapes are decoded, so "a%20b.txt" becomes "a b.txt". A null entry ends the
// list, and a null list gives no paths.
TEST(WindowEventsDrag, KeepsOnlyLocalFilePaths) {
  const char* uris[] = {"file:///home/u/quotes.csv", "https://korvel.tw/x", "file:///tmp/a%20b.txt",
                        "not a uri", nullptr};
  EXPECT_EQ(paths_from_uris(uris),
            (std::vector<std::string>{"/home/u/quotes.csv", "/tmp/a b.txt"}));
  EXPECT_TRUE(paths_from_uris(nullptr).empty());
}

// Gives each test a fresh window whose reports collect in events_ in order of arrival. The GTK
// settings are shared by the whole process, so the two properties the tests change are saved in
// SetUp and put back in TearDown.
class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here skips the test body but not TearDown, which is why TearDown checks its
    // pointers for null.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    settings_ = gtk_settings_get_default();
    gchar* theme_name = nullptr;
    // The string comes back as a copy that the caller must free, so theme_name_ takes it over.
    g_object_get(settings_, "gtk-application-prefer-dark-theme", &prefer_dark_, "gtk-theme-name",
                 &theme_name, nullptr);
    theme_name_.reset(theme_name);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_window_set_default_size(window_, 320, 240);
    // The callback keeps a pointer to this fixture, so the window must be gone before the fixture
    // is.
    connect_window_events(window_, view_,
                          [this](const platform::WindowEvent& event) { events_.push_back(event); });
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
    // The iteration does not block, so `done` is checked again even when no event comes. The 1 ms
    // sleep keeps an idle loop from spinning.
    return test::eventually(done, [] {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    });
  }

  // The last report of type E so far, if any.
  template <typename E>
  std::optional<E> last() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (const auto* e = std::get_if<E>(&*it)) return *e;
    return std::nullopt;
  }

  template <typename E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& event : events_)
      if (const auto* e = std::get_if<E>(&event)) out.push_back(*e);
    return out;
  }

  // Where the first report of type E is, events_.size() when there is none.
  template <typename E>
  std::size_t index_of() const {
    const auto it = std::ranges::find_if(
        events_, [](const platform::WindowEvent& e) { return std::holds_alternative<E>(e); });
    return static_cast<std::size_t>(it - events_.begin());
  }

  // GTK sizes and positions times this factor give physical pixels: 320 x 240 at scale 2 is 640 x
  // 480.
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

  GtkSettings* settings_ = nullptr;
  gboolean prefer_dark_ = FALSE;
  GCharPtr theme_name_;
  // GTK owns the toplevel until it is destroyed. Null means there is nothing left for TearDown to
  // destroy.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<platform::WindowEvent> events_;
};

std::string describe(const std::optional<we::Resized>& r) {
  return r ? std::to_string(r->size.width) + "x" + std::to_string(r->size.height) : "none";
}

std::string describe(const std::optional<we::Moved>& m) {
  return m ? std::to_string(m->position.x) + "," + std::to_string(m->position.y) : "none";
}

TEST_F(WindowEvents, TheOpeningComesFirstWithTheScaleAndTheDesktopTheme) {
  // The loop has not run yet, so the opening must be reported while the window is being connected.
  ASSERT_FALSE(events_.empty());
  const auto* opened = std::get_if<we::Opened>(&events_.front());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->scale_factor, scale());
  EXPECT_EQ(opened->theme,
            theme_for(prefer_dark_ != FALSE, theme_name_.get() ? theme_name_.get() : ""));
}

TEST_F(WindowEvents, ResizeReportsTheInnerSizeInPhysicalPixels) {
  auto physical = [&](int width, int height) {
    return we::Resized{{static_cast<std::uint32_t>(width * scale()),
                        static_cast<std::uint32_t>(height * scale())}};
  };
  gtk_widget_show_all(GTK_WIDGET(window_));
  const auto first = physical(320, 240);
  // An empty optional equals no size, so this waits through both silence and any sizes reported on
  // the way.
  ASSERT_TRUE(run_until([&] { return last<we::Resized>() == first; }))
      << "last resize: " << describe(last<we::Resized>());

  gtk_window_resize(window_, 400, 300);
  const auto second = physical(400, 300);
  ASSERT_TRUE(run_until([&] { return last<we::Resized>() == second; }))
      << "last resize: " << describe(last<we::Resized>());

  // A new allocation of the same size is reported again: keeping to changes
  // is the core's.
  const auto count = all<we::Resized>().size();
  gtk_widget_queue_resize(GTK_WIDGET(view_));
  ASSERT_TRUE(run_until([&] { return all<we::Resized>().size() > count; }));
  EXPECT_EQ(last<we::Resized>(), second);
}

TEST_F(WindowEvents, MoveReportsTheNewPosition) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  // Once mapped, the window is really moved, rather than given a place to open at.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window_)) != FALSE; }));
  gtk_window_move(window_, 123, 77);
  // The move takes effect through the loop. GTK's position stays in its own units while the report
  // is scaled: 123,77 at scale 2 is reported as 246,154.
  ASSERT_TRUE(run_until([&] {
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    return x == 123 && y == 77 && last<we::Moved>() == we::Moved{{123 * scale(), 77 * scale()}};
  })) << "last move: "
      << describe(last<we::Moved>());
}

TEST_F(WindowEvents, CloseRequestedThenDestroyed) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_close(window_);
  ASSERT_TRUE(run_until([&] { return last<we::Destroyed>().has_value(); }));
  window_ = nullptr;  // the close went through: nothing vetoed it
  // index_of gives events_.size() for a missing report, so this shows that the request was
  // reported before the order is compared.
  ASSERT_LT(index_of<we::CloseRequested>(), events_.size());
  EXPECT_LT(index_of<we::CloseRequested>(), index_of<we::Destroyed>());

  // A gone window hears no more from the settings.
  const auto count = events_.size();
  // Property handlers run inside g_object_set, so the count can be checked at once. The negated
  // value makes sure the property really changes.
  g_object_set(settings_, "gtk-application-prefer-dark-theme", !prefer_dark_, nullptr);
  EXPECT_EQ(events_.size(), count);
}

TEST_F(WindowEvents, FocusAndBlurAreReportedAsGtkSignalsThem) {
  gtk_widget_show_all(GTK_WIDGET(window_));
  // The hand-made event below needs the GdkWindow, which exists only once the widget is realized.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_realized(GTK_WIDGET(window_)) != FALSE; }));
  // Drops focus reports caused by showing the window. The loop does not run again, so only the
  // events sent below are counted.
  events_.clear();
  auto send_focus = [&](bool in) {
    const Owned<GdkEvent, gdk_event_free> event(gdk_event_new(GDK_FOCUS_CHANGE));
    // gdk_event_free releases the event's window, so the event needs a reference of its own.
    event->focus_change.window =
        static_cast<GdkWindow*>(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_))));
    event->focus_change.in = in ? TRUE : FALSE;
    event->focus_change.send_event = TRUE;
    gtk_widget_send_focus_change(GTK_WIDGET(window_), event.get());
  };
  send_focus(true);
  send_focus(true);
  send_focus(false);
  EXPECT_EQ(all<we::FocusChanged>(), (std::vector<we::FocusChanged>{{true}, {true}, {false}}));
}

TEST_F(WindowEvents, ThemeChangesFollowTheSettings) {
  // Starts from a known light theme, whatever the desktop uses; the reports this causes are
  // cleared.
  g_object_set(settings_, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita",
               nullptr);
  events_.clear();
  g_object_set(settings_, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  g_object_set(settings_, "gtk-theme-name", "Adwaita-dark", nullptr);  // still dark
  g_object_set(settings_, "gtk-application-prefer-dark-theme", FALSE, nullptr);  // name says dark
  g_object_set(settings_, "gtk-theme-name", "Adwaita", nullptr);
  // Each property change gives one report, even when the resulting theme is the same, so dark
  // comes three times before light.
  EXPECT_EQ(
      all<we::ThemeChanged>(),
      (std::vector<we::ThemeChanged>{{Theme::Dark}, {Theme::Dark}, {Theme::Dark}, {Theme::Light}}));
}

}  // namespace
}  // namespace korvel::gtk
