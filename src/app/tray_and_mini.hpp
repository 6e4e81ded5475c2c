#pragma once
// The program's own window operations: the mini quote window, the tray and
// its handlers.

#include <expected>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace korvel::app {

using settings::kMainLabel;
using settings::kMiniLabel;
inline constexpr std::string_view kTrayTooltip = "柯維爾 台股到價提醒";
// The tray menu's items, by the ids the tray reports them by.
inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kMiniItem = "mini";
inline constexpr std::string_view kQuitItem = "quit";

// Shows the window, then focuses it; failures of either are ignored.
void show_and_focus(platform::Window& window);

// The mini quote window's settings: the service's page "/mini", in a fixed,
// always-on-top window labelled kMiniLabel.
platform::WindowSpec mini_window_spec(const settings::AppSettings& settings);

// Shows and focuses the mini quote window, creating it when absent.
std::expected<void, std::string> open_mini_window(platform::Application& app,
                                                  const settings::AppSettings& settings);

// The tray menu, in order.
std::vector<platform::MenuItemSpec> tray_menu();

std::expected<void, std::string> build_tray(platform::Application& app, platform::TrayHost& tray,
                                            const settings::AppSettings& settings);
void handle_menu_event(platform::Application& app, const settings::AppSettings& settings,
                       std::string_view item_id);
void handle_tray_event(platform::Application& app, const platform::TrayEvent& event);
// Shows and focuses the main window, when there is one.
void show_main_window(platform::Application& app);

}  // namespace korvel::app
