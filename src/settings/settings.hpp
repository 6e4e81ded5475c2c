#pragma once
// The program's compiled-in, read-only settings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/url.hpp"

namespace korvel::settings {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;
  std::string build;
  bool operator==(const SemVer&) const = default;
};
std::optional<SemVer> parse_semver(std::string_view text);
std::string to_string(const SemVer& v);

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// The labels of the program's two windows: what the tray, the permission
// table and pages name them by.
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMiniLabel = "mini";

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };

// Every field a window definition carries, held as data even where a desktop
// has nothing to apply it to.
struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  std::string page;  // absolute address, or relative to the service address
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<std::pair<int, int>> position;
  bool center = false;
  std::optional<bool> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool decorations = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<std::pair<int, int>> traffic_light_position;
  bool shadow = true;
  bool transparent = false;
  std::optional<std::array<std::uint8_t, 4>> background_color;
  std::optional<std::string> window_effects;
  std::optional<Theme> theme;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> parent;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool link_previews = true;
  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  bool incognito = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  bool javascript_disabled = false;
  std::optional<std::string> background_throttling;
  std::optional<std::string> scroll_bar_style;
  std::optional<std::string> additional_browser_args;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool autofill = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> window_classname;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::map<std::string, std::string> headers;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  bool isolation_pattern = false;
  std::vector<std::string> capabilities;  // empty: every capability applies
  bool with_global_api = false;
  bool macos_private_api = false;
  bool linux_desktop_app_id = false;
};

// A smaller copy of the application icon, scaled when the program is built
// so that windows and trays need not read and scale the full image.
struct IconCopy {
  std::uint32_t size = 0;  // width and height
  std::span<const std::uint8_t> rgba;
};

// The application icon, decoded when the program is built.
struct AppIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
  std::span<const IconCopy> copies = {};  // smallest first; may be none
};
AppIcon app_icon();

// The icon's copy at size x size, if it has one.
const IconCopy* copy_at(const AppIcon& icon, std::uint32_t size);

struct AppSettings {
  std::string product_name;
  std::string identifier;
  SemVer version;
  ProductInfo product;
  Url service_url;
  Url dev_url;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::map<std::string, nlohmann::json> service_settings;  // empty
  std::vector<std::string> icon_files;
  AppIcon icon;
};

// The service address the program was built with.
std::string_view service_url_text();
inline constexpr std::string_view kDevUrl = "http://localhost:3000/";
// The version the program was built with: the CMake project's.
std::string_view version_text();

AppSettings build_app_settings();

}  // namespace korvel::settings
