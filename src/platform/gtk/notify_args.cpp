// The freedesktop notification service's arguments for one notification.
#include "platform/gtk/notify_args.hpp"

#include <random>
#include <system_error>

#include "platform/gtk/xdg_directories.hpp"

namespace korvel::gtk {

// Assembles the arguments of one Notify call from a notification's title, text, sound and
// identity. The desktop_entry_installed functions give the answer build_notify_args takes as
// `attributed`, by looking for the identity's entry in the applications directories. The UUID
// functions turn random bytes into text, and the random source of each thread is the one thing
// kept between calls.
NotifyArgs build_notify_args(const platform::DesktopNotification& notification, bool attributed) {
  NotifyArgs args;
  args.app_name = kNotifyAppName;
  args.summary = notification.title.value_or("");
  args.body = notification.text.value_or("");
  // One action under the reserved key "default", so that a click on the
  // notification itself is reported back as ActionInvoked.
  args.actions = {"default", ""};
  if (attributed) args.hints.emplace_back("desktop-entry", notification.identity);
  // A missing or empty sound adds no hint. The alias becomes "message-new-instant", and another
  // name passes through unchanged.
  if (notification.sound && !notification.sound->empty()) {
    args.hints.emplace_back("sound-name", *notification.sound == kDefaultSoundAlias
                                              ? std::string(kDefaultSoundName)
                                              : *notification.sound);
  }
  return args;
}

namespace {

std::vector<std::filesystem::path> application_dirs(const XdgEnvironment& env) {
  std::vector<std::filesystem::path> dirs;
  for (const auto& data : xdg_data_dirs(env))
    dirs.push_back(std::filesystem::path(data) / "applications");
  return dirs;
}

}  // namespace

std::vector<std::filesystem::path> application_dirs(const char* xdg_data_home, const char* home,
                                                    const char* xdg_data_dirs) {
  const std::pair<const char*, const char*> values[] = {
      {"XDG_DATA_HOME", xdg_data_home}, {"HOME", home}, {"XDG_DATA_DIRS", xdg_data_dirs}};
  XdgEnvironment env;
  for (const auto& [name, value] : values) {
    // A null value stays out of the map, so an unset variable remains distinct from one set to an
    // empty string.
    if (value) env.variables[name] = value;
  }
  return application_dirs(env);
}

bool desktop_entry_installed(const std::string& identity,
                             const std::vector<std::filesystem::path>& dirs) {
  // A slash would make the joined path point below or outside the directory being searched.
  if (identity.empty() || identity.find('/') != std::string::npos) return false;
  const std::string file = identity + ".desktop";
  for (const auto& dir : dirs) {
    // With the error code, a missing or unreadable directory counts as not found instead of
    // throwing, and the search goes on.
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / file, ec)) return true;
  }
  return false;
}

bool desktop_entry_installed(const std::string& identity) {
  return desktop_entry_installed(identity, application_dirs(XdgEnvironment::from_variables()));
}

std::string format_uuid_v4(std::array<std::byte, 16> bytes) {
  // The masks keep the random low bits: 0xff becomes 0x4f here, and 0xbf in byte 8.
  bytes[6] = (bytes[6] & std::byte{0x0f}) | std::byte{0x40};  // version 4
  bytes[8] = (bytes[8] & std::byte{0x3f}) | std::byte{0x80};  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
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
    // One 32-bit draw fills four bytes, lowest first: 0x11223344 is stored as 44 33 22 11.
    const std::uint32_t word = source();
    for (std::size_t j = 0; j < 4; ++j) {
      bytes[i + j] = static_cast<std::byte>((word >> (8 * j)) & 0xffu);
    }
  }
  return format_uuid_v4(bytes);
}

}  // namespace korvel::gtk
