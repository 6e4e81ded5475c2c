// The freedesktop notification service's arguments for one notification.
#include "platform/gtk/notify_args.hpp"

#include <algorithm>
#include <random>
#include <system_error>

#include "platform/gtk/xdg_directories.hpp"

namespace korvel::gtk {

// Turns a notification into the arguments of the Notify D-Bus call in stages. attribution_for
// probes the environment's data directories for the program's desktop entry and icon,
// build_notify_args merges that result with the notification into plain comparable data, and
// notify_parameters packs the data into a GVariant. Icon pixels travel through these stages as a
// borrowed span, so their owner must outlive the finished message. Images compare by pixel
// content, as a span has no equality of its own. The UUID functions at the end share nothing with
// the rest.
bool NotifyImage::operator==(const NotifyImage& other) const {
  return width == other.width && height == other.height && rowstride == other.rowstride &&
         has_alpha == other.has_alpha && bits_per_sample == other.bits_per_sample &&
         channels == other.channels && std::ranges::equal(data, other.data);
}

// `attribution` must have been worked out for this notification's identity: its two flags decide
// whether that identity is sent as an icon name and as a desktop entry.
NotifyArgs build_notify_args(const platform::DesktopNotification& notification,
                             const Attribution& attribution) {
  NotifyArgs args;
  args.app_name = kNotifyAppName;
  // Either the name or the image is sent, not both; with neither available, app_icon stays empty
  // and no image hint is added.
  if (attribution.theme_icon) {
    args.app_icon = notification.identity;
  } else {
    args.image_data = attribution.image;
  }
  // Notify's summary and body are plain strings that cannot be absent, so a missing title or text
  // goes out empty.
  args.summary = notification.title.value_or("");
  args.body = notification.text.value_or("");
  // One action under the reserved key "default", so that a click on the
  // notification itself is reported back as ActionInvoked.
  args.actions = {"default", ""};
  if (attribution.desktop_entry) args.hints.emplace_back("desktop-entry", notification.identity);
  // An empty sound name counts as no sound. Only the alias is translated; other names pass through
  // unchanged.
  if (notification.sound && !notification.sound->empty()) {
    args.hints.emplace_back("sound-name", *notification.sound == kDefaultSoundAlias
                                              ? std::string(kDefaultSoundName)
                                              : *notification.sound);
  }
  return args;
}

// The strings must be valid UTF-8, as GVariant strings require. The caller gets a floating
// reference, which the call it is handed to normally takes over.
GVariant* notify_parameters(const NotifyArgs& args) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& action : args.actions) g_variant_builder_add(&actions, "s", action.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : args.hints) {
    g_variant_builder_add(&hints, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
  }
  if (const auto& image = args.image_data) {
    // The pixels are the program's compiled-in ones, which outlive every
    // message: referred to, not copied.
    GVariant* pixels = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, image->data.data(),
                                               image->data.size(), TRUE, nullptr, nullptr);
    // The @ in the format takes `pixels` as a ready-made GVariant; the hint's type is still
    // (iiibiiay).
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", image->width, image->height,
                                        image->rowstride, image->has_alpha ? TRUE : FALSE,
                                        image->bits_per_sample, image->channels, pixels));
  }
  // Passing the two builders here also ends and clears them, so they need no cleanup of their own.
  return g_variant_new("(susssasa{sv}i)", args.app_name.c_str(), args.replaces_id,
                       args.app_icon.c_str(), args.summary.c_str(), args.body.c_str(), &actions,
                       &hints, args.expire_timeout);
}

std::optional<NotifyImage> icon_image(const settings::AppIcon& icon, std::uint32_t size) {
  const settings::IconCopy* copy = settings::copy_at(icon, size);
  // A copy whose byte count doesn't fit is refused, as the receiver reads rows by the declared
  // size: 128 needs 128 * 128 * 4 = 65536 bytes. Widening to size_t first keeps the product from
  // wrapping at 32 bits.
  if (!copy || copy->rgba.size() != std::size_t{size} * size * 4) return std::nullopt;
  const auto side = static_cast<std::int32_t>(size);
  // Rows are packed without padding, so a side of 128 gives a rowstride of 512.
  return NotifyImage{side, side, side * 4, true, 8, 4, copy->rgba};
}

namespace {

std::vector<std::filesystem::path> data_dirs(const XdgEnvironment& env) {
  std::vector<std::filesystem::path> dirs;
  for (const auto& data : xdg_data_dirs(env)) dirs.emplace_back(data);
  return dirs;
}

std::vector<std::filesystem::path> application_dirs(const XdgEnvironment& env) {
  std::vector<std::filesystem::path> dirs = data_dirs(env);
  for (auto& dir : dirs) dir /= "applications";
  return dirs;
}

// The identity becomes part of a file name, so it must be a single path component; a slash would
// move the lookup into another folder.
bool plain_name(const std::string& identity) {
  return !identity.empty() && identity.find('/') == std::string::npos && identity != "." &&
         identity != "..";
}

}  // namespace

std::vector<std::filesystem::path> application_dirs(const char* xdg_data_home, const char* home,
                                                    const char* xdg_data_dirs) {
  const std::pair<const char*, const char*> values[] = {
      {"XDG_DATA_HOME", xdg_data_home}, {"HOME", home}, {"XDG_DATA_DIRS", xdg_data_dirs}};
  XdgEnvironment env;
  for (const auto& [name, value] : values) {
    // A null value is left out of the map, which keeps an unset variable distinct from an empty
    // one.
    if (value) env.variables[name] = value;
  }
  return application_dirs(env);
}

bool desktop_entry_installed(const std::string& identity,
                             const std::vector<std::filesystem::path>& dirs) {
  if (!plain_name(identity)) return false;
  const std::string file = identity + ".desktop";
  for (const auto& dir : dirs) {
    // With an error code, a missing or unreadable directory reads as "not found" and the search
    // goes on to the next one.
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / file, ec)) return true;
  }
  return false;
}

bool theme_icon_installed(const std::string& identity,
                          const std::vector<std::filesystem::path>& data_dirs) {
  if (!plain_name(identity)) return false;
  // hicolor is the theme every icon theme falls back to, where programs
  // install their icons: one folder a size (48x48, scalable, ...).
  for (const auto& data : data_dirs) {
    // A failure here ends the walk of this data directory only. For /usr/share, the files tried
    // look like /usr/share/icons/hicolor/48x48/apps/<identity>.png.
    std::error_code ec;
    // Unreadable folders are skipped, never thrown over.
    for (std::filesystem::directory_iterator size(data / "icons/hicolor", ec), end;
         !ec && size != end; size.increment(ec)) {
      for (const char* extension : {".png", ".svg"}) {
        // Kept apart from `ec`, so that a size folder without the file doesn't stop the outer
        // loop.
        std::error_code file_ec;
        if (std::filesystem::is_regular_file(size->path() / "apps" / (identity + extension),
                                             file_ec))
          return true;
      }
    }
  }
  return false;
}

Attribution attribution_for(const std::string& identity) {
  const XdgEnvironment env = XdgEnvironment::from_variables();
  Attribution attribution;
  attribution.desktop_entry = desktop_entry_installed(identity, application_dirs(env));
  attribution.theme_icon = theme_icon_installed(identity, data_dirs(env));
  // The image can still be empty afterwards, when the icon has no usable copy at that size.
  if (!attribution.theme_icon)
    attribution.image = icon_image(settings::app_icon(), kNotifyImageSize);
  return attribution;
}

std::string format_uuid_v4(std::array<std::byte, 16> bytes) {
  // Only the high four bits are replaced: 0xff becomes 0x4f here, and 0xbf below, where just the
  // top two bits are fixed.
  bytes[6] = (bytes[6] & std::byte{0x0f}) | std::byte{0x40};  // version 4
  bytes[8] = (bytes[8] & std::byte{0x3f}) | std::byte{0x80};  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 digits and 4 hyphens,
    // the 36 reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    const auto b = std::to_integer<unsigned>(bytes[i]);
    text.push_back(hex[b >> 4]);
    text.push_back(hex[b & 0x0f]);
  }
  return text;
}

std::string random_uuid_v4() {
  // random_device is not guaranteed to be safe to share between threads.
  thread_local std::random_device source;
  std::array<std::byte, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t j = 0; j < 4; ++j) {
      // Each 32-bit word fills four bytes, lowest first: 0x11223344 is stored as 44 33 22 11.
      bytes[i + j] = static_cast<std::byte>((word >> (8 * j)) & 0xffu);
    }
  }
  return format_uuid_v4(bytes);
}

}  // namespace korvel::gtk
