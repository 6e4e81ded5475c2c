#pragma once
// The notification facility: pages raise desktop notifications through it.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "support/task_pool.hpp"
#include "platform/notifications.hpp"
#include "facilities/notification/notification_options.hpp"

namespace korvel::settings {
struct AppSettings;
}

namespace korvel::facilities {

// What the desktop is handed for one page notification: the identity, and
// the title (the product name when the page gave none), text, icon and sound.
platform::DesktopNotification build_desktop_notification(const NotificationOptions& options,
                                                         std::string_view identifier,
                                                         std::string_view product_name);
platform::DesktopNotification build_desktop_notification(const NotificationOptions& options,
                                                         const settings::AppSettings& settings);

class NotificationFacility final : public CommandFacility {
 public:
  // `center` and `pool` must outlive the facility and every delivery it
  // started.
  NotificationFacility(std::string identifier, std::string product_name,
                       platform::NotificationCenter& center, support::TaskPool& pool);
  NotificationFacility(const settings::AppSettings& settings, platform::NotificationCenter& center,
                       support::TaskPool& pool);


 private:
  Outcome notify(const Request& request);

  std::string identifier_;
  std::string product_name_;
  platform::NotificationCenter& center_;
  support::TaskPool& pool_;
  std::atomic<std::uint64_t> raised_{0};
};

}  // namespace korvel::facilities
