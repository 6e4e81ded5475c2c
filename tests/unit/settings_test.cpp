#include <gtest/gtest.h>

#include <algorithm>

#include "settings/settings.hpp"
#include "support/icon_scale.hpp"

namespace korvel::settings {
namespace {

const AppSettings& settings() {
  static const AppSettings s = build_app_settings();
  return s;
}

TEST(Settings, Identity) {
  const auto& s = settings();
  EXPECT_EQ(s.product_name, "Korvel");
  EXPECT_EQ(s.identifier, "com.korvel.desktop");
  // The build's version, as the CMake project gives it: numbers only.
  const auto built = parse_semver(version_text());
  ASSERT_TRUE(built.has_value()) << version_text();
  EXPECT_EQ(s.version, *built);
  EXPECT_EQ(to_string(s.version), version_text());
  EXPECT_TRUE(s.version.pre.empty() && s.version.build.empty()) << version_text();
}

TEST(Settings, ProductInfo) {
  const auto& p = settings().product;
  EXPECT_EQ(p.name, "Korvel");
  EXPECT_EQ(p.version, settings().version);
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Korvel（柯維爾）桌面版");
  EXPECT_EQ(p.package_name, "korvel-desktop");
}

TEST(Settings, Addresses) {
  const auto& s = settings();
  EXPECT_EQ(s.service_url.str(), std::string(service_url_text()));
  EXPECT_EQ(s.service_url.path(), "/");
  EXPECT_TRUE(s.service_url.scheme() == "https" || s.service_url.scheme() == "http");
  EXPECT_EQ(s.dev_url.str(), "http://localhost:3000/");
  EXPECT_EQ(s.dev_url.port(), 3000u);
}

TEST(Settings, EverythingElseIsEmpty) {
  const auto& s = settings();
  EXPECT_TRUE(s.service_settings.empty());
  EXPECT_EQ(s.icon_files, std::vector<std::string>{"icons/icon.png"});
  const auto& sec = s.security;
  EXPECT_FALSE(sec.csp);
  EXPECT_FALSE(sec.dev_csp);
  EXPECT_TRUE(sec.headers.empty());
  EXPECT_FALSE(sec.freeze_prototype);
  EXPECT_FALSE(sec.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(sec.asset_protocol_enabled);
  EXPECT_TRUE(sec.asset_protocol_scope.empty());
  EXPECT_FALSE(sec.isolation_pattern);
  EXPECT_TRUE(sec.capabilities.empty());
  EXPECT_FALSE(sec.with_global_api);
  EXPECT_FALSE(sec.macos_private_api);
  EXPECT_FALSE(sec.linux_desktop_app_id);
}

TEST(Settings, OnlyTheMainWindow) {
  ASSERT_EQ(settings().windows.size(), 1u);
  EXPECT_EQ(settings().windows[0].label, "main");
}

// Every field of the main window, as one table of (name, actual, expected).
TEST(Settings, MainWindowFields) {
  const WindowSettings& w = settings().windows.at(0);
  using Opt = std::optional<std::string>;
  struct Row {
    const char* field;
    bool ok;
  };
  const Row rows[] = {
      {"label", w.label == "main"},
      {"create_at_start", w.create_at_start},
      {"page", w.page == "index.html"},
      {"title", w.title == "Korvel"},
      {"inner_size", w.inner_size == Size{1440, 900}},
      {"min_inner_size", w.min_inner_size == Size{1024, 700}},
      {"max_inner_size", !w.max_inner_size},
      {"position", !w.position},
      {"center", !w.center},
      {"prevent_overflow", !w.prevent_overflow},
      {"resizable", w.resizable},
      {"maximizable", w.maximizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"fullscreen", !w.fullscreen},
      {"maximized", !w.maximized},
      {"visible", w.visible},
      {"focused", w.focused},
      {"focusable", w.focusable},
      {"decorations", w.decorations},
      {"title_bar_style", w.title_bar_style == TitleBarStyle::Visible},
      {"hidden_title", !w.hidden_title},
      {"traffic_light_position", !w.traffic_light_position},
      {"shadow", w.shadow},
      {"transparent", !w.transparent},
      {"background_color", !w.background_color},
      {"window_effects", !w.window_effects},
      {"theme", !w.theme},
      {"always_on_top", !w.always_on_top},
      {"always_on_bottom", !w.always_on_bottom},
      {"visible_on_all_workspaces", !w.visible_on_all_workspaces},
      {"content_protected", !w.content_protected},
      {"skip_taskbar", !w.skip_taskbar},
      {"accept_first_mouse", !w.accept_first_mouse},
      {"tabbing_identifier", !w.tabbing_identifier},
      {"parent", !w.parent},
      {"drag_drop_enabled", w.drag_drop_enabled},
      {"zoom_hotkeys_enabled", !w.zoom_hotkeys_enabled},
      {"link_previews", w.link_previews},
      {"devtools", !w.devtools},
      {"user_agent", w.user_agent == Opt{}},
      {"proxy_url", w.proxy_url == Opt{}},
      {"incognito", !w.incognito},
      {"data_directory", !w.data_directory},
      {"data_store_identifier", !w.data_store_identifier},
      {"javascript_disabled", !w.javascript_disabled},
      {"background_throttling", !w.background_throttling},
      {"scroll_bar_style", !w.scroll_bar_style},
      {"additional_browser_args", !w.additional_browser_args},
      {"browser_extensions_enabled", !w.browser_extensions_enabled},
      {"use_https_scheme", !w.use_https_scheme},
      {"autofill", w.autofill},
      {"disable_input_accessory_view", !w.disable_input_accessory_view},
      {"window_classname", !w.window_classname},
      {"activity_name", !w.activity_name},
      {"created_by_activity_name", !w.created_by_activity_name},
      {"requested_by_scene_identifier", !w.requested_by_scene_identifier},
  };
  for (const auto& row : rows) EXPECT_TRUE(row.ok) << row.field;
}

TEST(Settings, IconIsOpaque512Rgba) {
  const AppIcon icon = settings().icon;
  EXPECT_EQ(icon.width, 512u);
  EXPECT_EQ(icon.height, 512u);
  ASSERT_EQ(icon.rgba.size(), 512u * 512u * 4u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
  // Not a flat fill: the artwork has more than one colour.
  const auto first = std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.begin() + 4);
  bool varied = false;
  for (std::size_t i = 0; i < icon.rgba.size() && !varied; i += 4)
    varied = !std::equal(first.begin(), first.end(), icon.rgba.begin() + static_cast<long>(i));
  EXPECT_TRUE(varied);
}

TEST(Settings, IconCopiesAreTheIconScaledAtTheSizesWindowsAndTraysDraw) {
  const AppIcon icon = settings().icon;
  std::vector<std::uint32_t> sizes;
  for (const auto& copy : icon.copies) {
    sizes.push_back(copy.size);
    ASSERT_EQ(copy.rgba.size(), std::size_t{copy.size} * copy.size * 4) << copy.size;
    // Made at build time by the scaler the program uses for any other size.
    const auto scaled = support::scale_rgba(icon.width, icon.height, icon.rgba, copy.size);
    EXPECT_TRUE(std::ranges::equal(copy.rgba, scaled)) << copy.size;
    EXPECT_EQ(copy_at(icon, copy.size), &copy);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 22, 32, 48, 64, 128}));
  EXPECT_EQ(copy_at(icon, 24), nullptr);
  EXPECT_EQ(copy_at(icon, 512), nullptr);
}

TEST(SemVer, Parses) {
  struct Case {
    const char* text;
    std::optional<SemVer> want;
  } cases[] = {
      {"0.1.1", SemVer{0, 1, 1, "", ""}},
      {"1.2.3-beta.1+build5", SemVer{1, 2, 3, "beta.1", "build5"}},
      {"01.1.1", std::nullopt},
      {"1.1", std::nullopt},
      {"1.1.1.1", std::nullopt},
      {"1.1.x", std::nullopt},
      {"", std::nullopt},
      {"1.1.1-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace korvel::settings
