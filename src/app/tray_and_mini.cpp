/*
 * Shows the main window, opens the mini one, and builds the tray whose callbacks lead to the same
 * functions. A menu choice goes by its id to handle_menu_event and a tray event to
 * handle_tray_event; both reach the windows through the application, by label. Nothing is kept
 * here between calls: whether a window exists is asked of the application each time.
 */
#include "app/tray_and_mini.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/exit_status.hpp"

namespace korvel::app {

void show_and_focus(platform::Window& window) {
  (void)window.show();
  (void)window.focus();
}

platform::WindowSpec mini_window_spec(const settings::AppSettings& s) {
  auto url = s.service_url.join("/mini");
  if (!url) {
    std::fputs("static mini window URL\n", stderr);
    std::abort();
  }
  settings::WindowSettings w;
  w.label = std::string(kMiniLabel);
  w.page = url->str();
  w.title = "柯維爾 迷你看盤";
  w.inner_size = {320, 600};
  w.resizable = false;
  w.decorations = true;
  w.always_on_top = true;
  w.always_on_bottom = false;
  // Beside the main page: a second web process, sandbox and D-Bus proxy
  // would cost more than the mini page itself.
  return {std::move(w), url->str(), std::string(kMainLabel)};
}

std::expected<void, std::string> open_mini_window(platform::Application& app,
                                                  const settings::AppSettings& s) {
  // The label is looked up first, so asking twice brings the one mini window forward instead of
  // creating another.
  if (auto* existing = app.find_window(kMiniLabel)) {
    show_and_focus(*existing);
    return {};
  }
  auto created = app.create_window(mini_window_spec(s));
  if (!created) return std::unexpected(created.error());
  return {};
}

std::vector<platform::MenuItemSpec> tray_menu() {
  return {{std::string(kOpenItem), "開啟主視窗", true, ""},
          {std::string(kMiniItem), "迷你看盤視窗", true, ""},
          {std::string(kQuitItem), "結束", true, ""}};
}

std::expected<void, std::string> build_tray(platform::Application& app, platform::TrayHost& tray,
                                            const settings::AppSettings& s) {
  // Four bytes a pixel: a 32 by 32 icon needs 4096. Starting from size_t keeps the product from
  // being computed in a narrower type, and the empty check catches a 0 by 0 icon, whose sizes
  // would agree.
  if (s.icon.rgba.size() != std::size_t{s.icon.width} * s.icon.height * 4 || s.icon.rgba.empty()) {
    std::fputs("the application icon is missing\n", stderr);
    std::abort();
  }
  platform::TraySpec spec;
  spec.icon = s.icon;
  spec.tooltip = std::string(kTrayTooltip);
  spec.menu = tray_menu();
  // Both callbacks hold references, so `app` and `s` must outlive the tray.
  spec.on_menu = [&app, &s](const std::string& id) { handle_menu_event(app, s, id); };
  spec.on_event = [&app](const platform::TrayEvent& e) { handle_tray_event(app, e); };
  return tray.build_tray(std::move(spec));
}

void handle_menu_event(platform::Application& app, const settings::AppSettings& s,
                       std::string_view item_id) {
  if (item_id == kOpenItem) {
    show_main_window(app);
  } else if (item_id == kMiniItem) {
    (void)open_mini_window(app, s);
  } else if (item_id == kQuitItem) {
    app.exit(kExitOk);
  }
}

void handle_tray_event(platform::Application& app, const platform::TrayEvent& event) {
  if (!std::holds_alternative<platform::TrayClick>(event)) return;
  show_main_window(app);
}

void show_main_window(platform::Application& app) {
  if (auto* main = app.find_window(kMainLabel)) show_and_focus(*main);
}

}  // namespace korvel::app
