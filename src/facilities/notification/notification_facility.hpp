#pragma once
// The notification facility: pages raise desktop notifications through it.

#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "facilities/notification/notification_options.hpp"
#include "platform/notification_hand_over.hpp"
#include "platform/notifications.hpp"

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
  // `desktop` must outlive the facility.
  NotificationFacility(std::string identifier, std::string product_name,
                       platform::NotificationHandOver& desktop);
  NotificationFacility(const settings::AppSettings& settings,
                       platform::NotificationHandOver& desktop);

 private:
  Outcome notify(const Request& request);

  std::string identifier_;
  std::string product_name_;
  platform::NotificationHandOver& desktop_;
};

}  // namespace korvel::facilities
