#pragma once
// What a mouse event on the status item means for the core.

#include <optional>

#include "platform/tray.hpp"

namespace korvel::cocoa {

enum class MouseEventKind { Down, Up, Entered, Moved, Exited };

// `button` is NSEvent's buttonNumber (0 left, 1 right, 2 middle);
// `click_count` its clickCount. nullopt for buttons the seam has no name for.
std::optional<platform::TrayEvent> tray_event(MouseEventKind kind, long button, long click_count);

}  // namespace korvel::cocoa
