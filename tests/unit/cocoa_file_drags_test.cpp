// The dragging-destination calls AppKit makes over the web view, as the
// file drag events the core hears.

#include "platform/cocoa/file_drags.hpp"

#include <gtest/gtest.h>

namespace korvel::cocoa {
namespace {

namespace we = platform::window_events;
using platform::PhysicalPosition;
using platform::WindowEvent;

// Replays scripted sequences of drag calls on a FileDragTracker and compares the window events
// that come out. Each Step names one call with its position, and run() passes the steps on in
// order. The tracker keeps state between calls, so what a step yields depends on the steps before
// it.
enum class Call { Entered, Updated, Dropped, Left };

struct Step {
  Call call;
  PhysicalPosition at;
  std::vector<std::string> paths;  // for Entered
};

// Calls that yield no event leave no gap in the result, so a row's expected list may be shorter
// than its steps. The position of a Left step is ignored.
std::vector<WindowEvent> run(FileDragTracker& tracker, const std::vector<Step>& steps) {
  std::vector<WindowEvent> out;
  for (const auto& step : steps) {
    std::optional<WindowEvent> event;
    switch (step.call) {
      case Call::Entered: event = tracker.entered(step.paths, step.at); break;
      case Call::Updated: event = tracker.updated(step.at); break;
      case Call::Dropped: event = tracker.dropped(step.at); break;
      case Call::Left: event = tracker.left(); break;
    }
    if (event) out.push_back(*event);
  }
  return out;
}

TEST(CocoaFileDrags, CallsBecomeEvents) {
  const std::vector<std::string> files = {"/Users/a/one.txt", "/Users/a/two words.png"};
  struct Row {
    const char* what;
    std::vector<Step> steps;
    std::vector<WindowEvent> expected;
  };
  // Only Entered brings paths, yet moves and drops must report them, so the tracker has to
  // remember them until the drag ends. A drop ends it, which is why the Left after it is silent. A
  // move is reported only against the last position: from {10, 20} the two updates at {12, 20}
  // give one event.
  const Row rows[] = {
      {"a drop",
       {{Call::Entered, {10, 20}, files},
        {Call::Updated, {30, 40}, {}},
        {Call::Dropped, {31, 41}, {}},
        {Call::Left, {}, {}}},  // the session's end after the drop
       {we::FileDragEntered{{files, {10, 20}}}, we::FileDragMoved{{files, {30, 40}}},
        we::FileDropped{{files, {31, 41}}}}},
      {"a resting pointer is no move",
       {{Call::Entered, {10, 20}, files},
        {Call::Updated, {10, 20}, {}},
        {Call::Updated, {12, 20}, {}},
        {Call::Updated, {12, 20}, {}}},
       {we::FileDragEntered{{files, {10, 20}}}, we::FileDragMoved{{files, {12, 20}}}}},
      {"in and out again",
       {{Call::Entered, {0, 0}, files},
        {Call::Left, {}, {}},
        {Call::Left, {}, {}},
        {Call::Updated, {5, 5}, {}},
        {Call::Entered, {7, 8}, files}},
       {we::FileDragEntered{{files, {0, 0}}}, we::FileDragLeft{},
        we::FileDragEntered{{files, {7, 8}}}}},
      {"a drag without files is not reported",
       {{Call::Entered, {1, 1}, {}},
        {Call::Updated, {2, 2}, {}},
        {Call::Dropped, {3, 3}, {}},
        {Call::Left, {}, {}}},
       {}},
      {"a file drag after one without files",
       {{Call::Entered, {1, 1}, {}}, {Call::Left, {}, {}}, {Call::Entered, {4, 4}, files}},
       {we::FileDragEntered{{files, {4, 4}}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs a fresh tracker, or a drag left open by one row would leak into the next.
    FileDragTracker tracker;
    EXPECT_EQ(run(tracker, row.steps), row.expected);
  }
}

}  // namespace
}  // namespace korvel::cocoa
