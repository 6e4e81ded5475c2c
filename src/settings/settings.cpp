/*
 * Assembles the compiled-in settings into one AppSettings value, with the version and icon helpers
 * it needs. build_app_settings parses the version and address texts and ends the process if one is
 * unreadable, so a caller only ever gets a filled value. Icon pixels stay where they are embedded;
 * the settings carry views of them, not copies.
 */
#include "settings/settings.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "embedded.hpp"

namespace korvel::settings {
namespace {

// Accepts only a whole run of decimal digits that fits 64 bits. "0" passes but "01" does not, and
// the check on end refuses trailing text such as "1x".
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

[[noreturn]] void fail(const char* what) {
  // A compiled-in value that does not parse is a programming error.
  std::fprintf(stderr, "invalid compiled-in setting: %s\n", what);
  std::abort();
}

WindowSettings main_window() {
  WindowSettings w;
  w.label = std::string(kMainLabel);
  w.create_at_start = true;
  w.page = "index.html";
  w.title = "Korvel";
  w.inner_size = {1440, 900};
  w.min_inner_size = Size{1024, 700};
  // Everything else keeps the defaults of WindowSettings, which are this
  // window's values.
  return w;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part is cut off first because it may itself hold a "-": "1.2.3+a-b" has build "a-b"
  // and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = i < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto n = parse_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

// Puts back the "-" and "+" that parse_semver strips, so a parsed version prints as the text it
// was read from.
std::string to_string(const SemVer& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

std::string_view service_url_text() { return KORVEL_SERVICE_URL; }

std::string_view version_text() { return KORVEL_VERSION; }

namespace {

std::span<const std::uint8_t> pixels(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

AppIcon app_icon() {
  // The sizes windows and trays draw; CMakeLists.txt makes one file each.
  static const IconCopy copies[] = {
      {16, pixels(korvel::embedded("icon-16.rgba"))},
      {22, pixels(korvel::embedded("icon-22.rgba"))},
      {32, pixels(korvel::embedded("icon-32.rgba"))},
      {48, pixels(korvel::embedded("icon-48.rgba"))},
      {64, pixels(korvel::embedded("icon-64.rgba"))},
      {128, pixels(korvel::embedded("icon-128.rgba"))},
  };
  return AppIcon{512, 512, pixels(korvel::embedded("icon.rgba")), copies};
}

const IconCopy* copy_at(const AppIcon& icon, std::uint32_t size) {
  for (const auto& copy : icon.copies) {
    // A copy whose pixels do not fill its square is passed over: size 16 needs 16 * 16 * 4 = 1024
    // bytes. The pointer returned refers to the array behind icon.copies.
    if (copy.size == size && copy.rgba.size() == std::size_t{size} * size * 4) return &copy;
  }
  return nullptr;
}

AppSettings build_app_settings() {
  AppSettings s;
  s.product_name = "Korvel";
  s.identifier = "com.korvel.desktop";
  auto version = parse_semver(version_text());
  // fail does not return, so the dereference after each of these checks has a value.
  if (!version) fail("version");
  s.version = *version;
  s.product = ProductInfo{"Korvel", *version, "", "Korvel（柯維爾）桌面版", "korvel-desktop"};
  auto service = Url::parse(service_url_text());
  if (!service) fail("service address");
  s.service_url = *service;
  auto dev = Url::parse(kDevUrl);
  if (!dev) fail("development address");
  s.dev_url = *dev;
  s.windows.push_back(main_window());
  s.icon_files = {"icons/icon.png"};
  s.icon = app_icon();

  return s;
}

}  // namespace korvel::settings
