// The permission table's answers: a one-grant table with the pattern over a
// window label, a web-view label and a remote page address, against
// fnmatch(3) (no flags, C locale) with a NUL in the text matching nothing; and
// the program's table against the same walk over its data.
//
// Input: selector byte, then "pattern\0text" (one grant) or
// "command\0window\0webview\0page address" (the program's table).

#include <fnmatch.h>

#include "bridge/bridge.hpp"
#include "fuzz_support.hpp"
#include "settings/url.hpp"

using namespace korvel;

namespace {

bool fn(const std::string& pattern, const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool origin_ok(const bridge::GrantContext& context, const bridge::PageOrigin& origin) {
  if (std::holds_alternative<bridge::LocalOrigin>(origin)) return !context.remote_pattern;
  return context.remote_pattern &&
         fn(*context.remote_pattern, std::get<bridge::RemoteOrigin>(origin).url);
}

// The grants the table should give, or nullopt for no access.
std::optional<std::size_t> expected_grants(const bridge::PermissionTable& table,
                                           const std::string& command, const std::string& window,
                                           const std::string& webview,
                                           const bridge::PageOrigin& origin) {
  if (auto d = table.denied().find(command); d != table.denied().end())
    for (const auto& grant : d->second)
      if (origin_ok(grant.context, origin)) return std::nullopt;
  auto a = table.allowed().find(command);
  if (a == table.allowed().end()) return std::nullopt;
  std::size_t n = 0;
  for (const auto& grant : a->second) {
    if (!origin_ok(grant.context, origin)) continue;
    bool label = false;
    for (const auto& p : grant.webview_patterns) label |= fn(p, webview);
    for (const auto& p : grant.window_patterns) label |= fn(p, window);
    n += label;
  }
  if (n == 0) return std::nullopt;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    auto f = fuzz::fields(data + 1, size - 1, 2);
    const std::string pattern(f[0]), text(f[1]);
    const bool want = fn(pattern, text);
    const std::string command = "plugin:fuzz|a";
    const bridge::CommandGrant window{{pattern}, {}, {}};
    const bridge::CommandGrant webview{{}, {pattern}, {}};
    const bridge::CommandGrant address{{"w"}, {}, bridge::GrantContext{pattern}};
    auto granted = [&](const bridge::CommandGrant& grant, const std::string& w,
                       const std::string& v, const bridge::PageOrigin& origin) {
      const bridge::PermissionTable one({}, {{command, {grant}}}, {}, false);
      return one.resolve(command, w, v, origin).grants.has_value();
    };
    fuzz::check(granted(window, text, "none", bridge::LocalOrigin{}) == want,
                "a window pattern means what fnmatch says");
    fuzz::check(granted(webview, "none", text, bridge::LocalOrigin{}) == want,
                "a web-view pattern means what fnmatch says");
    fuzz::check(granted(address, "w", "w", bridge::RemoteOrigin{text}) == want,
                "an address pattern means what fnmatch says");
    return 0;
  }

  static const auto table = bridge::build_permission_table();
  static const auto service = *settings::Url::parse("https://korvel.tw/");
  static const bridge::Bridge bridge(service, table, "k");
  auto f = fuzz::fields(data + 1, size - 1, 4);
  const std::string command(f[0]), window(f[1]), webview(f[2]), address(f[3]);
  const auto origin = bridge.classify(address);
  const auto answer = table->resolve(command, window, webview, origin);
  const auto want = expected_grants(*table, command, window, webview, origin);
  fuzz::check(answer.grants.has_value() == want.has_value(), "access agrees with the data");
  if (want) fuzz::check(answer.grants->size() == *want, "the same grants");
  return 0;
}
