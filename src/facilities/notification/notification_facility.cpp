/*
 * Turns a page's notification request into a desktop notification. The page's `options` argument
 * is read and type-checked, combined with the identifier and product name held since construction,
 * and passed to the hand-over object. The two permission commands involve neither the options nor
 * the desktop.
 */
#include "facilities/notification/notification_facility.hpp"

#include <embedded.hpp>

#include "settings/settings.hpp"

namespace korvel::facilities {

platform::DesktopNotification build_desktop_notification(const NotificationOptions& options,
                                                         std::string_view identifier,
                                                         std::string_view product_name) {
  // The test is for presence, not for text: a page that gives the title "" keeps its empty title,
  // and only an absent one becomes the product name.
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
                                           platform::NotificationHandOver& desktop)
    : CommandFacility("notification", {std::string(korvel::embedded("notification.js"))}),
      identifier_(std::move(identifier)),
      product_name_(std::move(product_name)),
      desktop_(desktop) {
  // Both permission answers are fixed and must agree: "granted" from one goes with true from the
  // other.
  set_commands({
      Command::now("notify", [this](const Request& request) { return notify(request); }),
      Command::now("request_permission", [](const Request&) { return Outcome("granted"); }),
      Command::now("is_permission_granted", [](const Request&) { return Outcome(true); }),
  });
}

// Takes just the two strings from `settings`, so the settings object need not outlive the
// facility.
NotificationFacility::NotificationFacility(const settings::AppSettings& settings,
                                           platform::NotificationHandOver& desktop)
    : NotificationFacility(settings.identifier, settings.product_name, desktop) {}

Outcome NotificationFacility::notify(const Request& request) {
  constexpr std::string_view kKey = "options";
  const auto raw = request.arg<const Json*>(kKey);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto options = read_notification_options(**raw);
  // The reader's message names only the member, so the argument and command are added here.
  if (!options) return std::unexpected(invalid_args_text(kKey, request.command, options.error()));

  // Answered without waiting for the desktop.
  desktop_.hand_over(build_desktop_notification(*options, identifier_, product_name_));
  // A null result tells the page its options were accepted, not that a notification was shown.
  return nullptr;
}

}  // namespace korvel::facilities
