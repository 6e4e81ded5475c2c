#pragma once
// The window facility: what pages may ask about windows and monitors, and
// the few window operations they may request (show, hide, focus, maximize).

#include "facilities/command_facility.hpp"
#include "platform/application.hpp"

namespace korvel::facilities {

// The answers' shapes.
Json size_json(const platform::PhysicalSize& size);          // { width, height }
Json position_json(const platform::PhysicalPosition& point);  // { x, y }
// { name, size, position, workArea: { position, size }, scaleFactor }
Json monitor_json(const platform::Monitor& monitor);

class WindowFacility final : public CommandFacility {
 public:
  // `app` must outlive the facility. Calls arrive on the UI thread.
  explicit WindowFacility(platform::Application& app);
};

}  // namespace korvel::facilities
