#pragma once
// The webview facility: each window holds one web view of the same label;
// pages may list them, measure them and open new windows.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "platform/application.hpp"
#include "settings/url.hpp"

namespace korvel::facilities {

// The size of a window that create_webview_window opens without one, in
// logical pixels.
inline constexpr settings::Size kDefaultWebviewWindowSize{800, 600};

// How many windows pages may have open at once, besides the program's own.
// Each is a web process of its own (with its sandbox and D-Bus proxy, six
// processes and some seven descriptors of the program's), some 65 MiB of
// the 2 GiB all pages share before its page does anything: eight at rest
// take a quarter of it, which leaves the main window's heaviest page
// (650 MiB with the mini page beside it) twice its size. More charts than
// eight side by side no screen shows.
inline constexpr std::size_t kMostPageWindows = 8;

// The error of create_webview_window once kMostPageWindows are open.
std::string too_many_windows_text();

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
  // The labels of the windows pages opened, as far as they are still open.
  std::vector<std::string> opened_;
};

}  // namespace korvel::facilities
