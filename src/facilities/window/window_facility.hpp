#pragma once
// The window facility: what pages may ask about windows and monitors, and
// the few window operations they may request (show, hide, focus, maximize).

#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "platform/application.hpp"

namespace korvel::facilities {

// The answers' shapes.
Json size_json(const platform::PhysicalSize& size);          // { width, height }
Json position_json(const platform::PhysicalPosition& point);  // { x, y }
// { name, size, position, workArea: { position, size }, scaleFactor }
Json monitor_json(const platform::Monitor& monitor);

class WindowFacility final : public Facility {
 public:
  // `app` must outlive the facility. Calls arrive on the UI thread.
  explicit WindowFacility(platform::Application& app);

  std::string_view prefix() const override { return "window"; }
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view command, const Call& call, const Resolver& resolver,
              const std::vector<CommandGrant>& grants) override;

 private:
  platform::Application& app_;
};

}  // namespace korvel::facilities
