/*
 * Translates one mouse event into at most one tray event, keeping no state between calls: the
 * click count comes with the event.
 */
#include "platform/cocoa/tray_clicks.hpp"

namespace korvel::cocoa {

std::optional<platform::TrayEvent> tray_event(MouseEventKind kind, long button, long click_count) {
  using platform::MouseButton;
  // Pointer movement is answered before the button is looked at, so its number cannot matter
  // there.
  switch (kind) {
    case MouseEventKind::Entered: return platform::TrayEnter{};
    case MouseEventKind::Moved: return platform::TrayMove{};
    case MouseEventKind::Exited: return platform::TrayLeave{};
    case MouseEventKind::Down:
    case MouseEventKind::Up: break;
  }
  MouseButton which{};
  switch (button) {
    case 0: which = MouseButton::Left; break;
    case 1: which = MouseButton::Right; break;
    case 2: which = MouseButton::Middle; break;
    default: return std::nullopt;
  }
  // The second press of a double click is the double click; its release
  // is still a release.
  if (kind == MouseEventKind::Down && click_count == 2) return platform::TrayDoubleClick{which};
  // A double click thus gives Down, Up, TrayDoubleClick, Up; a third press, with count 3, is an
  // ordinary Down again.
  return platform::TrayClick{which, kind == MouseEventKind::Down ? platform::ButtonState::Down
                                                                 : platform::ButtonState::Up};
}

}  // namespace korvel::cocoa
