#include "facilities/notification/notification_facility.hpp"

#include <embedded.hpp>

#include "settings/settings.hpp"

namespace korvel::facilities {

platform::DesktopNotification build_desktop_notification(const NotificationOptions& options,
                                                         std::string_view identifier,
                                                         std::string_view product_name) {
  return platform::DesktopNotification{
      .identity = std::string(identifier),
      .title = options.title ? options.title : std::optional<std::string>(product_name),
      .text = options.body,
      .icon = options.icon,
      .sound = options.sound,
  };
}

platform::DesktopNotification build_desktop_notification(const NotificationOptions& options,
                                                         const settings::AppSettings& settings) {
  return build_desktop_notification(options, settings.identifier, settings.product_name);
}

NotificationFacility::NotificationFacility(std::string identifier, std::string product_name,
                                           platform::NotificationCenter& center,
                                           support::TaskPool& pool)
    : identifier_(std::move(identifier)),
      product_name_(std::move(product_name)),
      center_(center),
      pool_(pool) {}

NotificationFacility::NotificationFacility(const settings::AppSettings& settings,
                                           platform::NotificationCenter& center,
                                           support::TaskPool& pool)
    : NotificationFacility(settings.identifier, settings.product_name, center, pool) {}

std::vector<std::string> NotificationFacility::page_scripts() const {
  return {std::string(korvel::embedded("notification.js"))};
}

bool NotificationFacility::handle(std::string_view command, const bridge::Call& call,
                                  const bridge::Resolver& resolver,
                                  const std::vector<bridge::CommandGrant>& /*grants*/) {
  if (command == "notify") {
    notify(call, resolver);
  } else if (command == "request_permission") {
    resolver.resolve("granted");
  } else if (command == "is_permission_granted") {
    resolver.resolve(true);
  } else {
    return false;
  }
  return true;
}

void NotificationFacility::notify(const bridge::Call& call, const bridge::Resolver& resolver) {
  constexpr std::string_view kCommand = "notify";
  constexpr std::string_view kKey = "options";
  const auto raw = bridge::read_arg<const bridge::Json*>(call.args(), kKey, kCommand);
  if (!raw) return resolver.reject(raw.error());
  auto options = read_notification_options(**raw);
  if (!options) return resolver.reject(bridge::invalid_args_text(kKey, kCommand, options.error()));

  // The page is answered before delivery, which may wait on the desktop.
  auto notification = build_desktop_notification(*options, identifier_, product_name_);
  resolver.resolve(nullptr);
  pool_.spawn([&center = center_, notification = std::move(notification)] {
    center.deliver(notification);
  });
}

}  // namespace korvel::facilities
