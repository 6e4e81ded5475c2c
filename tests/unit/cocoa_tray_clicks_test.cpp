// Mouse events on the macOS status item, as the core's tray events.

#include "platform/cocoa/tray_clicks.hpp"

#include <gtest/gtest.h>

namespace korvel::cocoa {
namespace {

using platform::ButtonState;
using platform::MouseButton;
using platform::TrayClick;
using platform::TrayDoubleClick;
using platform::TrayEvent;

// Runs mouse events through tray_event and compares what comes out with the expected tray event,
// or with none. Buttons 0, 1 and 2 are left, right and middle. Only a press with a click count of
// exactly 2 becomes a double click: its release is an ordinary Up, and a third press is an
// ordinary Down again.
TEST(CocoaTrayClicks, MouseEventsBecomeTrayEvents) {
  using K = MouseEventKind;
  struct Row {
    K kind;
    long button;
    long clicks;
    // Empty where the event is to be dropped, as for button numbers outside 0 to 2.
    std::optional<TrayEvent> expected;
  };
  auto click = [](MouseButton b, ButtonState s) { return TrayEvent{TrayClick{b, s}}; };
  const Row rows[] = {
      {K::Down, 0, 1, click(MouseButton::Left, ButtonState::Down)},
      {K::Up, 0, 1, click(MouseButton::Left, ButtonState::Up)},
      {K::Down, 1, 1, click(MouseButton::Right, ButtonState::Down)},
      {K::Up, 1, 1, click(MouseButton::Right, ButtonState::Up)},
      {K::Down, 2, 1, click(MouseButton::Middle, ButtonState::Down)},
      {K::Up, 2, 1, click(MouseButton::Middle, ButtonState::Up)},
      {K::Down, 0, 2, TrayEvent{TrayDoubleClick{MouseButton::Left}}},
      {K::Down, 1, 2, TrayEvent{TrayDoubleClick{MouseButton::Right}}},
      {K::Up, 0, 2, click(MouseButton::Left, ButtonState::Up)},
      {K::Down, 0, 3, click(MouseButton::Left, ButtonState::Down)},  // a triple click's third press
      {K::Down, 3, 1, std::nullopt},  // a side button the seam has no name for
      {K::Up, -1, 1, std::nullopt},
      {K::Entered, 0, 0, TrayEvent{platform::TrayEnter{}}},
      {K::Moved, 0, 0, TrayEvent{platform::TrayMove{}}},
      {K::Exited, 0, 0, TrayEvent{platform::TrayLeave{}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.kind) << " button " << row.button
                                    << " clicks " << row.clicks);
    const auto event = tray_event(row.kind, row.button, row.clicks);
    // Both sides must agree on having an event before either one is dereferenced below.
    ASSERT_EQ(event.has_value(), row.expected.has_value());
    if (!event) continue;
    // The index tells which alternative the variant holds. Once it matches, std::get on the
    // expected event cannot throw, and for enter, move and leave it is the whole comparison.
    ASSERT_EQ(event->index(), row.expected->index());
    if (auto* c = std::get_if<TrayClick>(&*event)) {
      EXPECT_EQ(c->button, std::get<TrayClick>(*row.expected).button);
      EXPECT_EQ(c->state, std::get<TrayClick>(*row.expected).state);
    }
    if (auto* d = std::get_if<TrayDoubleClick>(&*event)) {
      EXPECT_EQ(d->button, std::get<TrayDoubleClick>(*row.expected).button);
    }
  }
}

}  // namespace
}  // namespace korvel::cocoa
