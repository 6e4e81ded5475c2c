#pragma once
// The facilities the program registers, each built over in-memory stand-ins
// that count what reaches the desktop.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/program_facilities.hpp"
#include "bridge/page_loads.hpp"
#include "facilities/command_facility.hpp"
#include "platform/launcher.hpp"
#include "platform/gtk/xdg_directories.hpp"
#include "settings/settings.hpp"
#include "support/memory_backend.hpp"

namespace korvel::test {

// Both ways of opening succeed and share one count, so calls() does not tell them apart.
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
  // Declaration order matters here: loads is built from app, and desktop from center and the pool,
  // so each must come after what it uses.
  test::MemoryApp app;
  bridge::PageLoads loads{app};
  CountingLauncher launcher;
  CountingCenter center;
  gtk::XdgDirectories directories{[] {
    gtk::XdgEnvironment env;
    env.variables = {{"HOME", "/home/ann"}};
    env.cwd = "/work/dir";
    return env;
  }};
  settings::AppSettings settings = [] {
    settings::AppSettings s;
    s.product_name = "Korvel";
    s.identifier = "com.korvel.desktop";
    s.service_url = *settings::Url::parse("https://korvel.tw/");
    return s;
  }();
  // Reset to wait for the work the facilities started.
  std::optional<support::TaskPool> pool{std::in_place, 2u};
  platform::NotificationHandOver desktop{center, *pool};
};

// Every facility the program registers, in its order, over the stand-ins.
inline std::vector<std::unique_ptr<facilities::CommandFacility>> program_facilities(Desktop& d) {
  // Dereferences the pool, so it must not be called once d.pool has been reset.
  auto made = app::make_program_facilities(
      {d.settings, d.app, d.loads, d.directories, d.desktop, d.launcher, *d.pool, "2.50.6"});
  if (!made) throw std::runtime_error(made.error());
  return std::move(made->all);
}

// The one that pages call by `prefix`.
inline std::unique_ptr<facilities::CommandFacility> program_facility(Desktop& d,
                                                                     std::string_view prefix) {
  // Each call builds the full set, moves one facility out and destroys the others on return. Two
  // calls therefore give separate facilities over the same Desktop.
  for (auto& facility : program_facilities(d))
    if (facility->prefix() == prefix) return std::move(facility);
  throw std::invalid_argument("the program registers no facility " + std::string(prefix));
}

}  // namespace korvel::test
