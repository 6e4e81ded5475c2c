/*
 * Sets up what one input runs against: the settings, permission table and link pattern are built
 * once and shared by all inputs, while windows, page loads and facilities belong to one World. A
 * target moves the facilities into its bridge, hands it a message, then calls finish() so that
 * pending work has run before the answers are counted. The bridge must be destroyed before the
 * World, whose members its facilities refer to.
 */
#pragma once
// The program's bridge with every facility, on the in-memory backend: made
// fresh for each input so no state carries from one input to the next.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "facilities/app/app_facility.hpp"
#include "bridge/bridge.hpp"
#include "facilities/event/event_facility.hpp"
#include "facilities/path/path_facility.hpp"
#include "facilities/webview/webview_facility.hpp"
#include "facilities/window/window_facility.hpp"
#include "fuzz_support.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "platform/gtk/xdg_directories.hpp"
#include "settings/settings.hpp"
#include "support/memory_backend.hpp"

namespace korvel::fuzz {

// The bridge is built with this key and the expected answer is judged by it, so both must read
// this one constant.
inline constexpr std::string_view kKey = "Kx0.-:+=^!/*?&<>()[]";

inline const settings::AppSettings& app_settings() {
  static const auto* s = new settings::AppSettings(settings::build_app_settings());
  return *s;
}

inline const std::shared_ptr<const bridge::PermissionTable>& permission_table() {
  static const auto* table =
      new std::shared_ptr<const bridge::PermissionTable>(bridge::build_permission_table());
  return *table;
}

inline gtk::XdgEnvironment path_environment() {
  gtk::XdgEnvironment env;
  env.variables = {{"HOME", "/home/ann"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  env.user_dirs = "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_PUBLICSHARE_DIR=\"/srv/public/\"\n";
  env.executable = "/opt/korvel/bin/korvel";
  env.cwd = "/work/dir";
  return env;
}

struct World {
  test::MemoryApp app;
  bridge::PageLoads loads{app};
  QuietCenter center;
  platform::NotificationHandOver desktop{center, pool()};
  QuietLauncher launcher;
  gtk::XdgDirectories directories{&path_environment};
  // Declared last, so that facilities still held here are destroyed before the members they refer
  // to.
  std::vector<std::unique_ptr<bridge::Facility>> facilities;

  World() {
    const auto& s = app_settings();
    for (const auto& w : s.windows) {
      // A page that does not resolve gets neither a window nor a load.
      if (auto url = settings::resolve_page(s.service_url, w.page)) {
        (void)app.create_window({w, url->str()});
        loads.page_load(w.label, {platform::PageLoadEvent::Kind::Committed, url->str()});
      }
    }
    // Compiled by the first World only; the check must come before *pattern is read below.
    static const auto pattern = facilities::OpenPattern::compile();
    check(pattern.has_value(), "the link pattern compiles");
    facilities.push_back(std::make_unique<facilities::PathFacility>(s.identifier, directories));
    facilities.push_back(std::make_unique<facilities::EventFacility>(loads));
    facilities.push_back(std::make_unique<facilities::WindowFacility>(app));
    facilities.push_back(std::make_unique<facilities::WebviewFacility>(app, s.service_url));
    facilities.push_back(std::make_unique<facilities::AppFacility>(s, "2.50.6"));
    facilities.push_back(std::make_unique<facilities::NotificationFacility>(s, desktop));
    facilities.push_back(
        std::make_unique<facilities::LinkOpenerFacility>(launcher, pool(), *pattern));
  }
  // Facility tasks hold references into the world.
  ~World() { settle(pool()); }

  // Runs what the facilities left for the pool and the UI thread.
  void finish() {
    // The pool goes first: what one of its tasks posts for the UI thread after drain() would be
    // left unrun.
    settle(pool());
    app.drain();
  }
};

}  // namespace korvel::fuzz
