/*
 * Sends commands by name, with JSON arguments and a caller's label, to the window, app and webview
 * facilities and compares the JSON answer or the error text. The window and webview fixtures each
 * hold an in-memory app with two windows, `main` and `mini`, and the facility under test works on
 * that same app. Tests therefore either change the app's state and read it back through a command,
 * or run a command and look at what it did to the app. A call that names no caller comes from
 * `main`. Error texts are compared in full, so a change of wording shows up here.
 */
#include "facilities/window/window_facility.hpp"

#include <gtest/gtest.h>

#include "facilities/app/app_facility.hpp"
#include "facilities/webview/webview_facility.hpp"
#include "support/facility_call.hpp"
#include "support/memory_backend.hpp"

namespace korvel::facilities {
namespace {

using test::call;
using test::error_of;
using test::value_of;

// The title is built from the label, so an answer shows which window it came from.
platform::WindowSpec spec(std::string label, bool on_top = false) {
  platform::WindowSpec s;
  s.settings.label = std::move(label);
  // Reads the label from the settings because the parameter has been moved from by now.
  s.settings.title = "Title of " + s.settings.label;
  s.settings.inner_size = {400, 300};
  s.settings.always_on_top = on_top;
  s.url = "https://korvel.tw/";
  return s;
}

// The work area starts 30 pixels down and is 30 shorter, 1170 of 1200, so an answer that mixes it
// up with the full area is noticed.
platform::Monitor monitor(std::string name, int x, std::uint32_t width, double scale) {
  platform::Monitor m;
  m.name = std::move(name);
  m.position = {x, 0};
  m.size = {width, 1200};
  m.work_area_position = {x, 30};
  m.work_area_size = {width, 1170};
  m.scale_factor = scale;
  return m;
}

// The two windows differ in title and in `always_on_top`, which lets a test tell whose state was
// read.
class WindowFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.create_window(spec("main")));
    ASSERT_TRUE(app.create_window(spec("mini", true)));
    // Side by side without a gap: DP-1 covers x from 0 up to 1920, HDMI-1 from 1920 up to 4480.
    app.monitor_list = {monitor("DP-1", 0, 1920, 1.0), monitor("HDMI-1", 1920, 2560, 2.0)};
    app.primary = app.monitor_list[0];
    // `main` sits on the monitor that is not the primary one, so the current and the primary
    // monitor cannot be confused. `mini` is given no monitor.
    app.window("main")->monitor = app.monitor_list[1];
  }

  // Declared before the facility, which is built from it and so has to be destroyed first.
  test::MemoryApp app;
  WindowFacility facility{app};
};

// The `label` argument wins over the caller; if it is absent or null, the caller's own window is
// meant.
TEST_F(WindowFacilityTest, LabelPicksTheWindowAndDefaultsToTheCaller) {
  EXPECT_EQ(value_of(facility, "title"), "Title of main");
  EXPECT_EQ(value_of(facility, "title", Json::object(), "mini"), "Title of mini");
  EXPECT_EQ(value_of(facility, "title", {{"label", "mini"}}), "Title of mini");
  EXPECT_EQ(value_of(facility, "title", {{"label", nullptr}}, "mini"), "Title of mini");
  EXPECT_EQ(value_of(facility, "is_always_on_top", {{"label", "mini"}}), true);
  EXPECT_EQ(value_of(facility, "is_always_on_top"), false);
}

// The list includes commands that are not about one window, such as `get_all_windows` and
// `cursor_position`: they too need a label and a caller that exist.
TEST_F(WindowFacilityTest, UnknownLabelOrCallerIsNotFound) {
  for (auto command : {"title", "show", "hide", "inner_size", "get_all_windows", "cursor_position",
                       "internal_toggle_maximize", "activity_name"}) {
    EXPECT_EQ(error_of(facility, command, {{"label", "nope"}}), "window not found") << command;
    EXPECT_EQ(error_of(facility, command, Json::object(), "closed"), "window not found") << command;
  }
  // The refused `hide` calls must not have fallen back to `main`.
  EXPECT_EQ(app.window("main")->hides, 0);
  // A label of the wrong type is reported as a bad argument, not as a window that was not found.
  EXPECT_EQ(error_of(facility, "title", {{"label", 7}}),
            "invalid args `label` for command `title`: invalid type: integer `7`, expected a "
            "string");
}

TEST_F(WindowFacilityTest, GetAllWindowsFollowsTheRegistry) {
  EXPECT_EQ(value_of(facility, "get_all_windows"), Json({"main", "mini"}));
  ASSERT_TRUE(app.create_window(spec("extra")));
  app.close("mini");
  // `extra` was created last yet comes first, so the labels are not listed in order of creation.
  EXPECT_EQ(value_of(facility, "get_all_windows"), Json({"extra", "main"}));
}

TEST_F(WindowFacilityTest, AnswerShapes) {
  // A reference into the app's own window, so each assignment below is what the facility reads
  // next.
  auto& state = app.window("main")->window_state;
  state.inner_size = {2880, 1800};
  state.outer_size = {2880, 1860};
  state.inner_position = {10, 60};
  state.outer_position = {10, 0};
  state.scale_factor = 2.0;
  state.theme = settings::Theme::Dark;
  EXPECT_EQ(value_of(facility, "inner_size"), Json({{"width", 2880}, {"height", 1800}}));
  EXPECT_EQ(value_of(facility, "outer_size"), Json({{"width", 2880}, {"height", 1860}}));
  EXPECT_EQ(value_of(facility, "inner_position"), Json({{"x", 10}, {"y", 60}}));
  EXPECT_EQ(value_of(facility, "outer_position"), Json({{"x", 10}, {"y", 0}}));
  EXPECT_EQ(value_of(facility, "scale_factor"), 2.0);
  EXPECT_EQ(value_of(facility, "theme"), "dark");
  EXPECT_EQ(value_of(facility, "theme", {{"label", "mini"}}), "light");
  // For a window that exists the answer is null; for an unknown one the same command is an error,
  // as `UnknownLabelOrCallerIsNotFound` checks.
  EXPECT_EQ(value_of(facility, "activity_name"), nullptr);
  EXPECT_EQ(value_of(facility, "scene_identifier"), nullptr);

  // The full shape of a monitor in an answer. Keys are in camel case and the work area nests its
  // own position and size. `current_monitor` and `available_monitors` must both give exactly this.
  const Json hdmi = {
      {"name", "HDMI-1"},
      {"size", {{"width", 2560}, {"height", 1200}}},
      {"position", {{"x", 1920}, {"y", 0}}},
      {"workArea",
       {{"position", {{"x", 1920}, {"y", 30}}}, {"size", {{"width", 2560}, {"height", 1170}}}}},
      {"scaleFactor", 2.0}};
  EXPECT_EQ(value_of(facility, "current_monitor"), hdmi);
  // A window without a monitor answers null rather than an error.
  EXPECT_EQ(value_of(facility, "current_monitor", {{"label", "mini"}}), nullptr);
  EXPECT_EQ(value_of(facility, "primary_monitor")["name"], "DP-1");
  const Json all = value_of(facility, "available_monitors");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], hdmi);

  // A missing primary monitor makes the whole answer null, while a monitor without a name stays in
  // the list with a null name.
  app.primary.reset();
  app.monitor_list[0].name.reset();
  EXPECT_EQ(value_of(facility, "primary_monitor"), nullptr);
  EXPECT_EQ(value_of(facility, "available_monitors")[0]["name"], nullptr);
}

TEST_F(WindowFacilityTest, Flags) {
  auto& state = app.window("main")->window_state;
  // Pairs each command with the state member it has to report. A new flag needs only a line here.
  const std::pair<std::string_view, bool platform::WindowState::*> flags[] = {
      {"is_fullscreen", &platform::WindowState::fullscreen},
      {"is_minimized", &platform::WindowState::minimized},
      {"is_maximized", &platform::WindowState::maximized},
      {"is_focused", &platform::WindowState::focused},
      {"is_decorated", &platform::WindowState::decorated},
      {"is_resizable", &platform::WindowState::resizable},
      {"is_maximizable", &platform::WindowState::maximizable},
      {"is_minimizable", &platform::WindowState::minimizable},
      {"is_closable", &platform::WindowState::closable},
      {"is_enabled", &platform::WindowState::enabled},
      {"is_always_on_top", &platform::WindowState::always_on_top},
  };
  for (const auto& [command, member] : flags) {
    // Both values are tried while the other flags stay as they are, so a command with a fixed
    // answer, or one that reads another flag's member, fails on one of the two.
    for (bool value : {true, false}) {
      state.*member = value;
      EXPECT_EQ(value_of(facility, command), value) << command;
    }
  }
}

// A monitor includes its left edge but not its right one: x = 1920 belongs to HDMI-1, and 4480,
// which is 1920 + 2560, to none. A point on no monitor answers null.
TEST_F(WindowFacilityTest, MonitorFromPoint) {
  EXPECT_EQ(value_of(facility, "monitor_from_point", {{"x", 0}, {"y", 0}})["name"], "DP-1");
  // Fractions count as they are: rounding 1919.5 up would put the point on HDMI-1. y = 1199 is the
  // last row of a monitor 1200 high.
  EXPECT_EQ(value_of(facility, "monitor_from_point", {{"x", 1919.5}, {"y", 1199}})["name"], "DP-1");
  EXPECT_EQ(value_of(facility, "monitor_from_point", {{"x", 1920}, {"y", 5}})["name"], "HDMI-1");
  EXPECT_EQ(value_of(facility, "monitor_from_point", {{"x", 4480}, {"y", 5}}), nullptr);
  EXPECT_EQ(value_of(facility, "monitor_from_point", {{"x", -1}, {"y", 5}}), nullptr);
  // A missing key and a key of the wrong type are told apart by their texts.
  EXPECT_EQ(error_of(facility, "monitor_from_point", {{"x", 1}}),
            "command monitor_from_point missing required key y");
  EXPECT_EQ(error_of(facility, "monitor_from_point", {{"x", "1"}, {"y", 2}}),
            "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", "
            "expected a number");
}

TEST_F(WindowFacilityTest, CursorPosition) {
  // Until the test sets a cursor the app has none, and that is an error here, not null.
  EXPECT_EQ(error_of(facility, "cursor_position"), "no pointer device");
  // A negative coordinate has to come through unchanged.
  app.cursor = platform::PhysicalPosition{-5, 700};
  EXPECT_EQ(value_of(facility, "cursor_position"), Json({{"x", -5}, {"y", 700}}));
}

TEST_F(WindowFacilityTest, ShowHideFocus) {
  auto* main = app.window("main");
  EXPECT_EQ(value_of(facility, "hide"), nullptr);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(value_of(facility, "is_visible"), false);
  // Called by `mini` for `main`: the window named by the label is shown, not the caller's.
  EXPECT_EQ(value_of(facility, "show", {{"label", "main"}}, "mini"), nullptr);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(value_of(facility, "is_visible"), true);
  EXPECT_EQ(value_of(facility, "set_focus"), nullptr);
  EXPECT_EQ(main->focuses, 1);
  // Makes the app refuse the next show; its error text has to reach the caller.
  main->fail_show = true;
  EXPECT_EQ(error_of(facility, "show"), "show failed");
}

TEST_F(WindowFacilityTest, InternalToggleMaximize) {
  auto* main = app.window("main");
  // The command answers null whether or not it changes anything, so the test has to look at the
  // window itself.
  EXPECT_EQ(value_of(facility, "internal_toggle_maximize"), nullptr);
  EXPECT_TRUE(main->window_state.maximized);
  EXPECT_EQ(value_of(facility, "internal_toggle_maximize"), nullptr);
  EXPECT_FALSE(main->window_state.maximized);
  EXPECT_EQ(main->maximize_requests, 2);

  // Only a window that may be resized and maximized changes.
  for (auto member : {&platform::WindowState::resizable, &platform::WindowState::maximizable}) {
    main->window_state.*member = false;
    // A window that may not change is no error: the answer is the usual null and the state stays
    // as it was.
    EXPECT_EQ(value_of(facility, "internal_toggle_maximize"), nullptr);
    EXPECT_FALSE(main->window_state.maximized);
    // Set back to true so that the next round tests the other flag alone.
    main->window_state.*member = true;
  }
  // Still the two requests from above: a blocked toggle does not even ask the window to maximize.
  EXPECT_EQ(main->maximize_requests, 2);
}

// --- app --------------------------------------------------------------------

TEST(AppFacility, Answers) {
  settings::AppSettings s;
  s.product_name = "Korvel";
  s.identifier = "com.korvel.desktop";
  s.version = {0, 1, 1, "", ""};
  // The runtime's version is passed in as text and answered unchanged, while name, version and
  // identifier come from the settings.
  AppFacility facility(s, "2.50.6");
  EXPECT_EQ(value_of(facility, "name"), "Korvel");
  EXPECT_EQ(value_of(facility, "version"), "0.1.1");
  EXPECT_EQ(value_of(facility, "identifier"), "com.korvel.desktop");
  EXPECT_EQ(value_of(facility, "runtime_version"), "2.50.6");
  EXPECT_EQ(value_of(facility, "supports_multiple_windows"), true);
  EXPECT_EQ(value_of(facility, "bundle_type"), nullptr);
}

// --- webview ----------------------------------------------------------------

class WebviewFacilityTest : public ::testing::Test {
 protected:
  // These windows are made directly on the app, not through the facility, so they do not count
  // towards the bound on the pages' own windows. They do count in `app.creations`, which starts
  // each test at 2.
  void SetUp() override {
    ASSERT_TRUE(app.create_window(spec("main")));
    ASSERT_TRUE(app.create_window(spec("mini", true)));
  }

  test::MemoryApp app;
  // The second argument is the base against which relative addresses are resolved. The parse
  // result is used unchecked, so the text here has to stay a valid address.
  WebviewFacility facility{app, *settings::Url::parse("https://korvel.tw/")};
};

// Each window has one webview, which carries the window's label in both fields.
TEST_F(WebviewFacilityTest, ListsOneWebviewPerWindow) {
  EXPECT_EQ(value_of(facility, "get_all_webviews"),
            Json::parse(R"([{"label":"main","windowLabel":"main"},
                            {"label":"mini","windowLabel":"mini"}])"));
}

// The webview commands answer from the window's inner size and position. An unknown label gives
// this facility's own text, `webview not found`.
TEST_F(WebviewFacilityTest, SizeAndPositionAreTheWindowsContentArea) {
  auto& state = app.window("mini")->window_state;
  state.inner_size = {640, 480};
  state.inner_position = {100, 200};
  EXPECT_EQ(value_of(facility, "webview_size", Json::object(), "mini"),
            Json({{"width", 640}, {"height", 480}}));
  EXPECT_EQ(value_of(facility, "webview_position", {{"label", "mini"}}),
            Json({{"x", 100}, {"y", 200}}));
  EXPECT_EQ(error_of(facility, "webview_size", {{"label", "gone"}}), "webview not found");
}

TEST_F(WebviewFacilityTest, CreateWindowResolvesRelativeAddresses) {
  EXPECT_EQ(value_of(facility, "create_webview_window",
                     {{"options",
                       {{"label", "chart"},
                        {"url", "charts/2330?range=1d"},
                        {"title", "2330"},
                        {"width", 640},
                        {"height", 480.4},
                        {"resizable", false},
                        {"alwaysOnTop", true}}}}),
            nullptr);
  auto* chart = app.window("chart");
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->spec.url, "https://korvel.tw/charts/2330?range=1d");
  EXPECT_EQ(chart->spec.settings.title, "2330");
  // The height was given as 480.4 and arrives as a whole number of pixels.
  EXPECT_EQ(chart->spec.settings.inner_size, (settings::Size{640, 480}));
  EXPECT_FALSE(chart->spec.settings.resizable);
  EXPECT_TRUE(chart->spec.settings.always_on_top);

  // A full address on another host is kept as it is, and the options left out take their defaults:
  // the standard size, resizable, not on top.
  EXPECT_EQ(value_of(facility, "create_webview_window",
                     {{"options", {{"label", "ext"}, {"url", "https://example.com/a"}}}}),
            nullptr);
  auto* ext = app.window("ext");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->spec.url, "https://example.com/a");
  EXPECT_EQ(ext->spec.settings.inner_size, kDefaultWebviewWindowSize);
  EXPECT_TRUE(ext->spec.settings.resizable);
  EXPECT_FALSE(ext->spec.settings.always_on_top);
  // `main`, `mini`, `chart` and `ext`: windows opened by pages are listed along with the program's
  // own.
  EXPECT_EQ(value_of(facility, "get_all_webviews").size(), 4u);
}

TEST_F(WebviewFacilityTest, CreateWindowErrors) {
  // Shared by the errors about the content of `options`. The cases without it are the missing
  // `options` key and the label already registered.
  const std::string prefix = "invalid args `options` for command `create_webview_window`: ";
  // Each case has a single fault, so the expected text does not depend on the order in which the
  // facility checks the fields. Keep that in mind when adding one.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), "command create_webview_window missing required key options"},
      {{{"options", "main"}}, prefix + "invalid type: string \"main\", expected a map"},
      {{{"options", {{"url", "/"}}}}, prefix + "missing field `label`"},
      {{{"options", {{"label", "x"}}}}, prefix + "missing field `url`"},
      {{{"options", {{"label", 3}, {"url", "/"}}}},
       prefix + "field `label`: invalid type: integer `3`, expected a string"},
      {{{"options", {{"label", "a b"}, {"url", "/"}}}},
       prefix + "field `label`: a label must include only alphanumeric characters, `-`, `/`, "
                "`:` and `_`"},
      {{{"options", {{"label", ""}, {"url", "/"}}}},
       prefix + "field `label`: a label must include only alphanumeric characters, `-`, `/`, "
                "`:` and `_`"},
      {{{"options", {{"label", "x"}, {"url", "/"}, {"width", 0}}}},
       prefix + "field `width`: expected a number from 1 to 100000"},
      {{{"options", {{"label", "x"}, {"url", "/"}, {"height", "big"}}}},
       prefix + "field `height`: invalid type: string \"big\", expected a number"},
      {{{"options", {{"label", "x"}, {"url", "/"}, {"alwaysOnTop", 1}}}},
       prefix + "field `alwaysOnTop`: invalid type: integer `1`, expected a boolean"},
      {{{"options", {{"label", "x"}, {"url", "file:///etc/passwd"}}}},
       prefix + "field `url`: scheme `file` is not allowed, expected http or https"},
      {{{"options", {{"label", "x"}, {"url", "javascript:alert(1)"}}}},
       prefix + "field `url`: not a web address: javascript:alert(1)"},
      {{{"options", {{"label", "x"}, {"url", "ftp://example.com/x"}}}},
       prefix + "field `url`: scheme `ftp` is not allowed, expected http or https"},
      // A label already registered: the registry's own text.
      {{{"options", {{"label", "mini"}, {"url", "/"}}}},
       "a window with label `mini` already exists"},
  };
  for (const auto& [args, text] : cases)
    EXPECT_EQ(error_of(facility, "create_webview_window", args), text);
  // Only the two windows from `SetUp`: a refused call must not have created a window first.
  EXPECT_EQ(app.creations, 2);
}

// The program's own windows do not count; a window closed gives its place
// back; a label in use is told as such, whatever the count.
TEST_F(WebviewFacilityTest, PagesOpenAtMostEightWindowsAtOnce) {
  // Opens a window with valid options, so its label and the number already open are what can make
  // it fail.
  const auto open = [this](const std::string& label) {
    return value_of(facility, "create_webview_window",
                    {{"options", {{"label", label}, {"url", "/"}}}});
  };
  // The literal counts below rest on this value; if the bound changes, the test stops here instead
  // of failing in many places.
  ASSERT_EQ(kMostPageWindows, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(open("w" + std::to_string(i)), Json(nullptr)) << i;
  const std::string refused =
      "pages may have at most 8 windows of their own open at once; close one first";
  EXPECT_EQ(too_many_windows_text(), refused);
  // Labels not used before, so each refusal comes from the bound. Repeating it shows that refused
  // attempts neither take up a place nor free one.
  for (int i = 8; i < 200; ++i)
    EXPECT_EQ(error_of(facility, "create_webview_window",
                       {{"options", {{"label", "w" + std::to_string(i)}, {"url", "/"}}}}),
              refused);
  // Eight windows are open at this point, so both refusals would apply; the label in use has to be
  // reported first.
  EXPECT_EQ(
      error_of(facility, "create_webview_window", {{"options", {{"label", "w3"}, {"url", "/"}}}}),
      "a window with label `w3` already exists");
  EXPECT_EQ(app.creations, 10);  // main, mini and eight; none past the bound
  EXPECT_EQ(app.window_labels().size(), 10u);

  // Leaves seven of the pages' own windows, so exactly one more fits.
  app.close("w3");
  app.close("mini");  // not one of the pages' own
  EXPECT_EQ(open("again"), Json(nullptr));
  // `mini` has been closed and its label is free, so this refusal can only be the bound: eight
  // less `w3` plus `again` is eight once more. Closing a window of the program gave no place back.
  EXPECT_EQ(
      error_of(facility, "create_webview_window", {{"options", {{"label", "mini"}, {"url", "/"}}}}),
      refused);
  EXPECT_NE(app.window("again"), nullptr);
  EXPECT_EQ(app.window("mini"), nullptr);
}

// A label holds what an event name may hold: letters and digits of any
// script, `-`, `/`, `:` and `_`; and it is never empty.
TEST_F(WebviewFacilityTest, LabelsFollowTheNameRuleOfEvents) {
  const std::string refused =
      "invalid args `options` for command `create_webview_window`: field `label`: a label must "
      "include only alphanumeric characters, `-`, `/`, `:` and `_`";
  // The accepted labels open real windows that stay open, three in this test. More than eight of
  // them would run into the bound on page windows instead of testing the rule.
  const std::pair<const char*, bool> cases[] = {
      {"看盤", true}, {"quote/2330:tw_1-a", true}, {"٣", true}, {"a.b", false}, {"a\nb", false},
      {"a*", false},
  };
  for (const auto& [label, ok] : cases) {
    const Json args = {{"options", {{"label", label}, {"url", "/"}}}};
    if (ok) {
      EXPECT_EQ(value_of(facility, "create_webview_window", args), nullptr) << label;
      // The window has to be registered under exactly the label given, also when that is not
      // ASCII.
      EXPECT_NE(app.window(label), nullptr) << label;
    } else {
      EXPECT_EQ(error_of(facility, "create_webview_window", args), refused) << label;
    }
  }
}

}  // namespace
}  // namespace korvel::facilities
