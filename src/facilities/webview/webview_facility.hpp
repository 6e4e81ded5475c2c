#pragma once
// The webview facility: each window holds one web view of the same label;
// pages may list them, measure them and open new windows.

#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "platform/application.hpp"
#include "settings/url.hpp"

namespace korvel::facilities {

// The size of a window that create_webview_window opens without one, in
// logical pixels.
inline constexpr settings::Size kDefaultWebviewWindowSize{800, 600};

class WebviewFacility final : public Facility {
 public:
  // `app` must outlive the facility; relative page addresses resolve against
  // `service_url`. Calls arrive on the UI thread.
  WebviewFacility(platform::Application& app, settings::Url service_url);

  std::string_view prefix() const override { return "webview"; }
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view command, const Call& call, const Resolver& resolver,
              const std::vector<CommandGrant>& grants) override;

  // The window create_webview_window would open for `options`, or the
  // argument error.
  std::expected<platform::WindowSpec, std::string> window_spec(const Json& options) const;

 private:
  platform::Application& app_;
  settings::Url service_url_;
};

}  // namespace korvel::facilities
