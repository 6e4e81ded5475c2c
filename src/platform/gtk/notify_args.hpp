#pragma once
// What the freedesktop notification service is handed for one notification,
// built without touching D-Bus so it can be checked on its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifications.hpp"

namespace korvel::gtk {

// The arguments of org.freedesktop.Notifications.Notify, in call order.
// Every hint the program sends is a string.
struct NotifyArgs {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::vector<std::pair<std::string, std::string>> hints;
  std::int32_t expire_timeout = -1;
  bool operator==(const NotifyArgs&) const = default;
};

inline constexpr const char* kNotifyAppName = "Korvel";
// The sound name pages use for "the system's default sound", and the
// freedesktop sound-naming theme's closest match for it.
inline constexpr const char* kDefaultSoundAlias = "NSUserNotificationDefaultSoundName";
inline constexpr const char* kDefaultSoundName = "message-new-instant";

// `attributed`: the desktop entry named after the notification's identity is
// installed, so the notification may carry it as its `desktop-entry` hint.
NotifyArgs build_notify_args(const platform::DesktopNotification& notification, bool attributed);

// The `applications/` directories of the XDG data directories (xdg_data_dirs),
// most important first, from the values of XDG_DATA_HOME, HOME and
// XDG_DATA_DIRS (null when unset).
std::vector<std::filesystem::path> application_dirs(const char* xdg_data_home, const char* home,
                                                    const char* xdg_data_dirs);

// Whether `<identity>.desktop` is a regular file in one of `dirs`.
bool desktop_entry_installed(const std::string& identity,
                             const std::vector<std::filesystem::path>& dirs);

// The same, for this process's environment.
bool desktop_entry_installed(const std::string& identity);

// A version-4 UUID in its text form (lower-case hex, 8-4-4-4-12) made from 16
// random bytes; the version and variant bits are set here.
std::string format_uuid_v4(std::array<std::byte, 16> bytes);
std::string random_uuid_v4();

}  // namespace korvel::gtk
