#pragma once
// The window facility: what pages may ask about windows and monitors, and
// the few window operations they may request (show, hide, focus, maximize).

#include "facilities/command_facility.hpp"
#include "platform/application.hpp"

namespace korvel::facilities {

// The answers' shapes, which the window's events carry too.
Json size_json(const platform::PhysicalSize& size);          // { width, height }
Json position_json(const platform::PhysicalPosition& point);  // { x, y }
Json theme_json(settings::Theme theme);                       // "light" or "dark"
// { name, size, position, workArea: { position, size }, scaleFactor }
Json monitor_json(const platform::Monitor& monitor);

// The window a call names by its `label` argument, else `own` (the calling
// page's); the error is the argument's or `not_found`.
std::expected<platform::Window*, std::string> named_window(platform::Application& app,
                                                           const Request& request,
                                                           const std::string& own,
                                                           std::string_view not_found);

class WindowFacility final : public CommandFacility {
 public:
  // `app` must outlive the facility. Calls arrive on the UI thread.
  explicit WindowFacility(platform::Application& app);
};

}  // namespace korvel::facilities
