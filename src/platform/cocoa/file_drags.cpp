/*
 * Keeps one drag's paths and last position between calls, because only entered() receives the
 * paths; active_ gates the later events, and a drop or leave clears it.
 */
#include "platform/cocoa/file_drags.hpp"

#include <utility>

namespace korvel::cocoa {

namespace we = platform::window_events;

std::optional<platform::WindowEvent> FileDragTracker::entered(std::vector<std::string> paths,
                                                              platform::PhysicalPosition at) {
  // An entry without files also ends a drag still active, so later calls report nothing.
  active_ = !paths.empty();
  drag_ = {std::move(paths), at};
  if (!active_) return std::nullopt;
  return we::FileDragEntered{drag_};
}

std::optional<platform::WindowEvent> FileDragTracker::updated(platform::PhysicalPosition at) {
  if (!active_ || at == drag_.position) return std::nullopt;
  drag_.position = at;
  return we::FileDragMoved{drag_};
}

std::optional<platform::WindowEvent> FileDragTracker::dropped(platform::PhysicalPosition at) {
  if (!active_) return std::nullopt;
  // Cleared here so that a left() after the drop reports nothing.
  active_ = false;
  drag_.position = at;
  return we::FileDropped{std::exchange(drag_, {})};
}

std::optional<platform::WindowEvent> FileDragTracker::left() {
  if (!active_) return std::nullopt;
  active_ = false;
  drag_ = {};
  return we::FileDragLeft{};
}

}  // namespace korvel::cocoa
