#pragma once
// The facilities the program registers (src/app/run.cpp), each built over
// in-memory stand-ins that count what reaches the desktop.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/app/app_facility.hpp"
#include "facilities/command_facility.hpp"
#include "facilities/event/event_facility.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "facilities/path/path_facility.hpp"
#include "facilities/webview/webview_facility.hpp"
#include "facilities/window/window_facility.hpp"
#include "platform/launcher.hpp"
#include "platform/gtk/xdg_directories.hpp"
#include "settings/settings.hpp"
#include "support/memory_backend.hpp"

namespace korvel::test {

class CountingLauncher final : public platform::Launcher {
 public:
  std::expected<void, std::string> open_detached(const std::string&) override { return count(); }
  std::expected<void, std::string> open_with(const std::string&, const std::string&) override {
    return count();
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::expected<void, std::string> count() {
    std::lock_guard lock(mutex_);
    ++calls_;
    return {};
  }
  std::mutex mutex_;
  int calls_ = 0;
};

class CountingCenter final : public platform::NotificationCenter {
 public:
  void deliver(const platform::DesktopNotification&) override {
    std::lock_guard lock(mutex_);
    ++deliveries_;
  }
  int deliveries() {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }

 private:
  std::mutex mutex_;
  int deliveries_ = 0;
};

// What the facilities are built on.
struct Desktop {
  testing::MemoryApp app;
  bridge::PageLoads loads{app};
  CountingLauncher launcher;
  CountingCenter center;
  platform::XdgDirectories directories{[] {
    platform::XdgEnvironment env;
    env.variables = {{"HOME", "/home/ann"}};
    env.cwd = "/work/dir";
    return env;
  }};
  settings::AppSettings settings = [] {
    settings::AppSettings s;
    s.product_name = "Korvel";
    s.identifier = "com.korvel.desktop";
    return s;
  }();
  // Reset to wait for the work the facilities started.
  std::optional<support::TaskPool> pool{std::in_place, 2u};
};

using MakeFacility = std::function<std::unique_ptr<facilities::CommandFacility>(Desktop&)>;

// Each facility the program registers, by the prefix pages call it by.
inline MakeFacility program_facility(std::string_view prefix) {
  using namespace facilities;
  if (prefix == "path")
    return [](Desktop& d) { return std::make_unique<PathFacility>(d.settings.identifier, d.directories); };
  if (prefix == "event") return [](Desktop& d) { return std::make_unique<EventFacility>(d.loads); };
  if (prefix == "window") return [](Desktop& d) { return std::make_unique<WindowFacility>(d.app); };
  if (prefix == "webview") {
    return [](Desktop& d) {
      return std::make_unique<WebviewFacility>(d.app, *settings::Url::parse("https://korvel.tw/"));
    };
  }
  if (prefix == "app")
    return [](Desktop& d) { return std::make_unique<AppFacility>(d.settings, "2.50.6"); };
  if (prefix == "notification") {
    return [](Desktop& d) {
      return std::make_unique<NotificationFacility>(d.settings, d.center, *d.pool);
    };
  }
  if (prefix == "shell") {
    return [](Desktop& d) -> std::unique_ptr<CommandFacility> {
      auto facility = LinkOpenerFacility::create(d.launcher, *d.pool);
      if (!facility) throw std::runtime_error(facility.error());
      return std::move(*facility);
    };
  }
  throw std::invalid_argument("the program registers no facility " + std::string(prefix));
}

inline constexpr std::string_view kProgramFacilities[] = {"path",         "event", "window", "webview",
                                                          "app", "notification", "shell"};

}  // namespace korvel::test
