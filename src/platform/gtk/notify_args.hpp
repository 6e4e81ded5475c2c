#pragma once
// What the freedesktop notification service is handed for one notification,
// built without touching D-Bus so it can be checked on its own.

#include <gio/gio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifications.hpp"
#include "settings/settings.hpp"

namespace korvel::gtk {

// An image as the `image-data` hint carries it, (iiibiiay): rows top to
// bottom, `rowstride` bytes apart, samples not premultiplied by alpha.
struct NotifyImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rowstride = 0;
  bool has_alpha = true;
  std::int32_t bits_per_sample = 8;
  std::int32_t channels = 4;
  std::span<const std::uint8_t> data;  // borrowed: the program's own icon
  bool operator==(const NotifyImage& other) const;
};

// The arguments of org.freedesktop.Notifications.Notify, in call order.
// Every hint the program sends is a string but the image.
struct NotifyArgs {
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::vector<std::pair<std::string, std::string>> hints;
  std::optional<NotifyImage> image_data;  // the `image-data` hint
  std::int32_t expire_timeout = -1;
  bool operator==(const NotifyArgs&) const = default;
};

// How the notifications of a run show whose they are, decided once.
struct Attribution {
  // `<identity>.desktop` is installed: the `desktop-entry` hint names it.
  bool desktop_entry = false;
  // The icon theme has an icon named `<identity>` (an installed program's):
  // `app_icon` names it, and the desktop draws it at the size it wants.
  bool theme_icon = false;
  // Sent where the theme has none (a program run from its build tree), so
  // that every alert still carries the program's face.
  std::optional<NotifyImage> image;
  bool operator==(const Attribution&) const = default;
};

// The size of the icon sent as an image: notification banners draw theirs
// at 48 logical pixels or less, so 128 covers a screen at twice the scale.
inline constexpr std::uint32_t kNotifyImageSize = 128;

inline constexpr const char* kNotifyAppName = "Korvel";
// The sound name pages use for "the system's default sound", and the
// freedesktop sound-naming theme's closest match for it.
inline constexpr const char* kDefaultSoundAlias = "NSUserNotificationDefaultSoundName";
inline constexpr const char* kDefaultSoundName = "message-new-instant";

NotifyArgs build_notify_args(const platform::DesktopNotification& notification,
                             const Attribution& attribution);

// Notify's parameters, a floating (susssasa{sv}i) value.
GVariant* notify_parameters(const NotifyArgs& args);

// The copy of `icon` at `size` as an image, if the icon has one.
std::optional<NotifyImage> icon_image(const settings::AppIcon& icon, std::uint32_t size);

// The `applications/` directories of the XDG data directories (xdg_data_dirs),
// most important first, from the values of XDG_DATA_HOME, HOME and
// XDG_DATA_DIRS (null when unset).
std::vector<std::filesystem::path> application_dirs(const char* xdg_data_home, const char* home,
                                                    const char* xdg_data_dirs);

// Whether `<identity>.desktop` is a regular file in one of `dirs`.
bool desktop_entry_installed(const std::string& identity,
                             const std::vector<std::filesystem::path>& dirs);

// Whether the hicolor icon theme of one of the XDG data directories
// `data_dirs` has an icon named `identity`, at any size.
bool theme_icon_installed(const std::string& identity,
                          const std::vector<std::filesystem::path>& data_dirs);

// The attribution of this process's environment: its XDG data directories,
// and the program's compiled-in icon.
Attribution attribution_for(const std::string& identity);

// A version-4 UUID in its text form (lower-case hex, 8-4-4-4-12) made from 16
// random bytes; the version and variant bits are set here.
std::string format_uuid_v4(std::array<std::byte, 16> bytes);
std::string random_uuid_v4();

}  // namespace korvel::gtk
