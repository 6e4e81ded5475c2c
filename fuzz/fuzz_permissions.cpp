// The permission table's matching: glob_match against fnmatch(3) (no flags,
// C locale), and PermissionTable::resolve against the same walk over the
// table's data with fnmatch for the patterns.
//
// Input: selector byte, then "pattern\0text" (glob) or
// "command\0window\0webview\0page address" (table).

#include <fnmatch.h>

#include "bridge/bridge.hpp"
#include "fuzz_support.hpp"
#include "settings/url.hpp"

using namespace korvel;

namespace {

bool fn(const std::string& pattern, const std::string& text) {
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

// Whether some '[' opens a bracket expression that no unescaped ']' closes
// (a ']' first in the expression, or escaped, is a member).
bool unclosed_bracket(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (pattern[i] != '[') continue;
    std::size_t j = i + 1;
    if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) ++j;
    if (j < pattern.size() && pattern[j] == ']') ++j;
    while (j < pattern.size() && pattern[j] != ']') j += pattern[j] == '\\' ? 2 : 1;
    if (j >= pattern.size()) return true;
    i = j;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    auto f = fuzz::fields(data + 1, size - 1, 2);
    const std::string pattern(f[0]), text(f[1]);
    // fnmatch reads C strings.
    if (text.find('\0') != std::string::npos) return 0;
    // Left to the unit table, where POSIX leaves the meaning open and glibc
    // has its own reading: a '[' that no ']' follows (glibc fails "[a-"),
    // "[:" names that are not classes (glibc reads some as members), and the
    // collating forms "[." and "[=", which the permission globs do not have.
    if (unclosed_bracket(pattern)) return 0;
    for (const char* form : {"[:", "[.", "[="})
      if (pattern.find(form) != std::string::npos) return 0;
    const bool ours = bridge::glob_match(pattern, text);
    if (ours != fn(pattern, text)) {
      std::fprintf(stderr, "glob_match says %d for pattern [%s] text [%s]\n", ours,
                   pattern.c_str(), text.c_str());
      fuzz::fail("glob_match and fnmatch disagree");
    }
    return 0;
  }

  static const auto table = bridge::build_permission_table();
  static const auto service = *settings::Url::parse("https://korvel.tw/");
  static const bridge::Bridge bridge(service, table, "k");
  auto f = fuzz::fields(data + 1, size - 1, 4);
  const std::string command(f[0]), window(f[1]), webview(f[2]), address(f[3]);
  if ((command + window + webview + address).find('\0') != std::string::npos) return 0;
  const auto origin = bridge.classify(address);
  const auto answer = table->resolve(command, window, webview, origin);
  const auto want = expected_grants(*table, command, window, webview, origin);
  fuzz::check(answer.grants.has_value() == want.has_value(), "access agrees with the data");
  if (want) fuzz::check(answer.grants->size() == *want, "the same grants");
  return 0;
}
