/*
 * Covers two separate steps for a window report: host_events turns it into named events with JSON
 * payloads, and WindowEventFilter decides whether it is worth passing on. The payloads are
 * compared once as values and once as text. The filter tests are ordered scripts played by
 * run_steps through one new filter per script, so the expected result of a step depends on the
 * steps before it, and moving or removing a row can change later ones.
 */
#include "facilities/event/host_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::facilities {
namespace {

namespace we = platform::window_events;
using platform::WindowEvent;
using settings::Theme;

// Whole lists are compared, so the number and order of events matter too. An opening yields no
// event at all, while a creation yields two, the window's before the webview's.
TEST(HostEvents, EachReportHasItsNameAndPayload) {
  struct Row {
    WindowEvent event;
    std::vector<HostEvent> heard;
  };
  // The three drag reports that carry files share this payload, so they may differ in event name
  // but not in shape.
  const Json drag = {{"paths", {"/home/u/quotes.csv", "/tmp/台積電.txt"}},
                     {"position", {{"x", 12}, {"y", -3}}}};
  const we::FileDrag files{{"/home/u/quotes.csv", "/tmp/台積電.txt"}, {12, -3}};
  // The drop without files spells out Json::array() because empty braces would not make a JSON
  // array, and pages are to get an empty list there.
  const std::vector<Row> rows = {
      {we::Opened{2.0, Theme::Dark}, {}},
      {we::Created{},
       {{"host://window-created", {{"label", "mini"}}, true},
        {"host://webview-created", {{"label", "mini"}}, true}}},
      {we::Moved{{-1920, 40}}, {{"host://move", {{"x", -1920}, {"y", 40}}}}},
      {we::Resized{{800, 600}}, {{"host://resize", {{"width", 800}, {"height", 600}}}}},
      {we::ScaleChanged{2.0, {1600, 1200}},
       {{"host://scale-change",
         {{"scaleFactor", 2}, {"size", {{"width", 1600}, {"height", 1200}}}}}}},
      {we::ScaleChanged{1.5, {1200, 900}},
       {{"host://scale-change",
         {{"scaleFactor", 1.5}, {"size", {{"width", 1200}, {"height", 900}}}}}}},
      {we::FocusChanged{true}, {{"host://focus", nullptr}}},
      {we::FocusChanged{false}, {{"host://blur", nullptr}}},
      {we::CloseRequested{}, {{"host://close-requested", nullptr}}},
      {we::Destroyed{}, {{"host://destroyed", nullptr}}},
      {we::ThemeChanged{Theme::Dark}, {{"host://theme-changed", "dark"}}},
      {we::ThemeChanged{Theme::Light}, {{"host://theme-changed", "light"}}},
      {we::FileDragEntered{files}, {{"host://drag-enter", drag}}},
      {we::FileDragMoved{files}, {{"host://drag-over", drag}}},
      {we::FileDropped{files}, {{"host://drag-drop", drag}}},
      {we::FileDropped{{{}, {0, 0}}},
       {{"host://drag-drop", {{"paths", Json::array()}, {"position", {{"x", 0}, {"y", 0}}}}}}},
      {we::FileDragLeft{}, {{"host://drag-leave", nullptr}}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(host_events("mini", rows[i].event), rows[i].heard) << "row " << i;
}

// The payload text pages parse, byte for byte (keys in order, whole scale
// factors as integers).
TEST(HostEvents, PayloadTextIsWhatPagesHaveAlwaysRead) {
  struct Row {
    WindowEvent event;
    const char* text;
  };
  // Json holds 2 and 2.0 to be equal, so a comparison of values cannot settle how a whole scale
  // factor is written; the text can. It also shows the keys sorted by name, with height ahead of
  // width although the size is given width first.
  const std::vector<Row> rows = {
      {we::Created{}, R"({"label":"mini"})"},
      {we::Moved{{10, 20}}, R"({"x":10,"y":20})"},
      {we::Resized{{800, 600}}, R"({"height":600,"width":800})"},
      {we::ScaleChanged{2.0, {1600, 1200}},
       R"({"scaleFactor":2,"size":{"height":1200,"width":1600}})"},
      {we::ThemeChanged{Theme::Dark}, R"("dark")"},
      {we::FocusChanged{true}, "null"},
      {we::FileDragEntered{{{"/a b"}, {1, 2}}}, R"({"paths":["/a b"],"position":{"x":1,"y":2}})"},
  };
  for (const auto& row : rows) {
    const auto heard = host_events("mini", row.event);
    // Asserted because front() on an empty list is undefined. For a creation, which gives two
    // events, the text of the first is compared.
    ASSERT_FALSE(heard.empty()) << row.text;
    EXPECT_EQ(heard.front().payload.dump(), row.text);
  }
}

// One report in a sequence: about which window, what, and whether pages hear it.
struct Step {
  const char* window;
  WindowEvent event;
  bool heard;
};

// passes() both answers and remembers, so it is called exactly once a step. A failed step does not
// stop the script, which means that later failures may only follow from the first one.
void run_steps(const std::vector<Step>& steps) {
  WindowEventFilter filter;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(filter.passes(steps[i].window, steps[i].event), steps[i].heard) << "step " << i;
}

// Comparison is with the last value, not with all earlier ones: going from 10 to 11 and back to 10
// is news both times. A difference in one coordinate is enough, as 800x601 after 800x600 shows.
// Focus is the one state with a known start, unfocused, so a first loss of focus is dropped while
// a first position, size, scale or theme passes.
TEST(WindowEventFilter, KeepsToChangesOfEachState) {
  run_steps({
      {"main", we::Moved{{10, 20}}, true},  // the first position is news
      {"main", we::Moved{{10, 20}}, false},
      {"main", we::Moved{{11, 20}}, true},
      {"main", we::Moved{{10, 20}}, true},
      {"main", we::Resized{{800, 600}}, true},
      {"main", we::Resized{{800, 600}}, false},
      {"main", we::Resized{{800, 601}}, true},
      {"main", we::FocusChanged{false}, false},  // not focused until told
      {"main", we::FocusChanged{true}, true},
      {"main", we::FocusChanged{true}, false},
      {"main", we::FocusChanged{false}, true},
      {"main", we::ScaleChanged{1.0, {800, 601}}, true},  // no opening: nothing to compare
      {"main", we::ScaleChanged{1.0, {800, 601}}, false},
      {"main", we::ScaleChanged{2.0, {1600, 1202}}, true},
      {"main", we::ThemeChanged{Theme::Light}, true},
      {"main", we::ThemeChanged{Theme::Light}, false},
      {"main", we::ThemeChanged{Theme::Dark}, true},
  });
}

// The first scale report is dropped although its size was not reported before, so the scale factor
// alone decides. Nor does a scale report count as a resize: 800x600 comes with the scale of 1.0,
// and the Resized with the same numbers still passes.
TEST(WindowEventFilter, TheOpeningSetsScaleAndThemeToCompareWith) {
  run_steps({
      {"main", we::Opened{2.0, Theme::Dark}, true},
      {"main", we::ScaleChanged{2.0, {1600, 1200}}, false},
      {"main", we::ThemeChanged{Theme::Dark}, false},
      {"main", we::ScaleChanged{1.0, {800, 600}}, true},
      {"main", we::ThemeChanged{Theme::Light}, true},
      {"main", we::Moved{{0, 0}}, true},  // positions and sizes are news the first time
      {"main", we::Resized{{800, 600}}, true},
  });
}

// These are happenings, not values to compare, so an identical repeat passes. That includes a drag
// that stays at the same point, unlike a window's Moved, and a second Destroyed for a window
// already gone.
TEST(WindowEventFilter, ReportsThatAreNoStateAlwaysPass) {
  const we::FileDrag files{{"/tmp/a.csv"}, {5, 5}};
  run_steps({
      {"main", we::Created{}, true},
      {"main", we::Created{}, true},
      {"main", we::CloseRequested{}, true},
      {"main", we::CloseRequested{}, true},
      {"main", we::FileDragEntered{files}, true},
      {"main", we::FileDragMoved{files}, true},
      {"main", we::FileDragMoved{files}, true},
      {"main", we::FileDropped{files}, true},
      {"main", we::FileDragLeft{}, true},
      {"main", we::FileDragLeft{}, true},
      {"main", we::Destroyed{}, true},
      {"main", we::Destroyed{}, true},
  });
}

// Both windows get the same values, so state shared between them would swallow the second report
// of a pair. The scale of 2.0 is news to "main", opened at 1.0, but not to "mini", opened at 2.0.
TEST(WindowEventFilter, EachWindowHasItsOwnState) {
  run_steps({
      {"main", we::Opened{1.0, Theme::Light}, true},
      {"mini", we::Opened{2.0, Theme::Dark}, true},
      {"main", we::Moved{{10, 20}}, true},
      {"mini", we::Moved{{10, 20}}, true},
      {"main", we::Resized{{800, 600}}, true},
      {"mini", we::Resized{{800, 600}}, true},
      {"main", we::FocusChanged{true}, true},
      {"mini", we::FocusChanged{true}, true},
      {"main", we::ScaleChanged{2.0, {1600, 1200}}, true},
      {"mini", we::ScaleChanged{2.0, {1600, 1200}}, false},
      {"main", we::ThemeChanged{Theme::Dark}, true},
      {"mini", we::ThemeChanged{Theme::Dark}, false},
  });
}

// No new opening follows the destruction, so scale 2.0 and the dark theme pass again only if the
// values from the old opening are gone as well. The last row shows that clearing goes by label.
TEST(WindowEventFilter, ADestroyedWindowIsForgotten) {
  run_steps({
      {"mini", we::Opened{2.0, Theme::Dark}, true},
      {"mini", we::Moved{{10, 20}}, true},
      {"mini", we::Resized{{800, 600}}, true},
      {"mini", we::FocusChanged{true}, true},
      {"main", we::Moved{{10, 20}}, true},
      {"mini", we::Destroyed{}, true},
      // A new window under the same label starts afresh.
      {"mini", we::Moved{{10, 20}}, true},
      {"mini", we::Resized{{800, 600}}, true},
      {"mini", we::FocusChanged{true}, true},
      {"mini", we::ScaleChanged{2.0, {1600, 1200}}, true},
      {"mini", we::ThemeChanged{Theme::Dark}, true},
      // Another window's state stays.
      {"main", we::Moved{{10, 20}}, false},
  });
}

// Here no Destroyed comes first. The repeated position passes because the old one was dropped, and
// the loss of focus does not, because focus went back to its unfocused start; had it stayed set,
// that step would be a change.
TEST(WindowEventFilter, AnOpeningStartsTheWindowAfresh) {
  run_steps({
      {"mini", we::Moved{{10, 20}}, true},
      {"mini", we::FocusChanged{true}, true},
      {"mini", we::Opened{1.0, Theme::Light}, true},
      {"mini", we::Moved{{10, 20}}, true},
      {"mini", we::FocusChanged{false}, false},
  });
}

}  // namespace
}  // namespace korvel::facilities
