#pragma once
// AppKit's dragging-destination calls over the web view as the seam's file
// drag events: only drags that carry files, a move only when the pointer
// moved (AppKit repeats the update while it rests), a leave only after an
// enter.

#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"

namespace korvel::cocoa {

class FileDragTracker {
 public:
  // `paths` empty: the drag carries no files and is not reported.
  std::optional<platform::WindowEvent> entered(std::vector<std::string> paths,
                                               platform::PhysicalPosition at);
  std::optional<platform::WindowEvent> updated(platform::PhysicalPosition at);
  std::optional<platform::WindowEvent> dropped(platform::PhysicalPosition at);
  // Exited, or the session ended without a drop here.
  std::optional<platform::WindowEvent> left();

 private:
  bool active_ = false;
  platform::window_events::FileDrag drag_;
};

}  // namespace korvel::cocoa
