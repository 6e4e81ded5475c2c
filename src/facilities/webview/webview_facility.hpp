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

class WebviewFacility final : public CommandFacility {
 public:
  // `app` must outlive the facility; relative page addresses resolve against
  // `service_url`. Calls arrive on the UI thread.
  WebviewFacility(platform::Application& app, settings::Url service_url);

  // The window create_webview_window would open for `options`, or the
  // argument error.
  std::expected<platform::WindowSpec, std::string> window_spec(const Json& options) const;

 private:
  Outcome create(const Request& request);

  platform::Application& app_;
  settings::Url service_url_;
};

}  // namespace korvel::facilities
