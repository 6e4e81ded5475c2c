#include "bridge/permissions.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace korvel::bridge {
namespace {

constexpr std::string_view kCorePrefix = "core:";

#if defined(__APPLE__)
constexpr std::string_view kPlatform = "macOS";
#elif defined(_WIN32)
constexpr std::string_view kPlatform = "windows";
#else
constexpr std::string_view kPlatform = "linux";
#endif

std::string command_key(std::string_view facility_key, std::string_view command) {
  std::string_view prefix = facility_key;
  if (prefix.starts_with(kCorePrefix)) prefix.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key += prefix;
  key += '|';
  key += command;
  return key;
}

bool applies_here(const PermissionEntry& entry) {
  if (!entry.platforms) return true;
  for (const auto& platform : *entry.platforms)
    if (platform == kPlatform) return true;
  return false;
}

// Walks permission identifiers down to the commands they allow and deny.
class Expander {
 public:
  explicit Expander(const std::map<std::string, FacilityManifest>& manifests)
      : manifests_(manifests) {}

  std::expected<void, std::string> expand(std::string_view identifier) {
    auto colon = identifier.rfind(':');
    if (colon == std::string_view::npos)
      return std::unexpected("permission `" + std::string{identifier} + "` names no facility");
    std::string key{identifier.substr(0, colon)};
    auto name = identifier.substr(colon + 1);

    // A set: what was reached once is not walked again, which also ends cycles.
    if (!visited_.emplace(identifier).second) return {};

    auto manifest = manifests_.find(key);
    if (manifest == manifests_.end())
      return std::unexpected("permission `" + std::string{identifier} +
                             "` names unknown facility `" + key + "`");
    const FacilityManifest& m = manifest->second;

    const PermissionGroup* group = nullptr;
    if (name == "default") {
      group = &m.default_group;
    } else if (auto g = m.groups.find(std::string{name}); g != m.groups.end()) {
      group = &g->second;
    }
    if (group) {
      for (const auto& item : group->permissions) {
        // A plain name is the group's own facility's; a qualified one is any facility's.
        auto result = item.find(':') == std::string::npos ? expand(key + ":" + item) : expand(item);
        if (!result) return result;
      }
      return {};
    }

    auto entry = m.permissions.find(std::string{name});
    if (entry == m.permissions.end())
      return std::unexpected("unknown permission `" + std::string{identifier} + "`");
    if (!applies_here(entry->second)) return {};
    for (const auto& command : entry->second.allow_commands)
      allowed_.insert(command_key(key, command));
    for (const auto& command : entry->second.deny_commands)
      denied_.insert(command_key(key, command));
    return {};
  }

  const std::set<std::string>& allowed() const { return allowed_; }
  const std::set<std::string>& denied() const { return denied_; }

 private:
  const std::map<std::string, FacilityManifest>& manifests_;
  std::set<std::string, std::less<>> visited_;
  std::set<std::string> allowed_;
  std::set<std::string> denied_;
};

bool origin_matches(const GrantContext& context, const PageOrigin& origin) {
  if (std::holds_alternative<LocalOrigin>(origin)) return !context.remote_pattern.has_value();
  return context.remote_pattern &&
         glob_match(*context.remote_pattern, std::get<RemoteOrigin>(origin).url);
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns)
    if (glob_match(pattern, label)) return true;
  return false;
}

bool named_class_matches(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return std::isblank(c);
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  known = false;
  return false;
}

struct ClassMatch {
  bool matched;
  std::size_t end;  // index just past the closing ']'
};

// The bracket expression opening at p[i]; nullopt when it is never closed, in
// which case the '[' stands for itself.
std::optional<ClassMatch> match_class(std::string_view p, std::size_t i, unsigned char c) {
  std::size_t j = i + 1;
  bool negate = false;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
    negate = true;
    ++j;
  }
  bool matched = false;
  bool first = true;  // a ']' right at the start is a member, not the end
  while (j < p.size()) {
    if (p[j] == ']' && !first) return ClassMatch{matched != negate, j + 1};
    first = false;
    if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      auto close = p.find(":]", j + 2);
      if (close != std::string_view::npos) {
        bool known = false;
        if (named_class_matches(p.substr(j + 2, close - j - 2), c, known)) matched = true;
        if (!known) return ClassMatch{false, close + 2};  // an unknown class matches nothing
        j = close + 2;
        continue;
      }
    }
    if (p[j] == '\\' && j + 1 < p.size()) ++j;
    auto lo = static_cast<unsigned char>(p[j++]);
    if (j + 1 < p.size() && p[j] == '-' && p[j + 1] != ']') {
      std::size_t k = j + 1;
      if (p[k] == '\\' && k + 1 < p.size()) ++k;
      auto hi = static_cast<unsigned char>(p[k]);
      j = k + 1;
      if (lo <= c && c <= hi) matched = true;
    } else if (lo == c) {
      matched = true;
    }
  }
  return std::nullopt;
}

// Whether the one-character token at p[i] (anything but '*') matches c; gives
// the index after the token when it does.
std::optional<std::size_t> match_token(std::string_view p, std::size_t i, char c) {
  if (p[i] == '?') return i + 1;
  if (p[i] == '[') {
    if (auto cls = match_class(p, i, static_cast<unsigned char>(c))) {
      if (cls->matched) return cls->end;
      return std::nullopt;
    }
  }
  if (p[i] == '\\') {
    // A pattern that ends in a lone escape matches nothing, as in fnmatch(3).
    if (i + 1 == p.size()) return std::nullopt;
    ++i;
  }
  if (p[i] == c) return i + 1;
  return std::nullopt;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t pi = 0;
  std::size_t ti = 0;
  // Where to resume after the last '*': every token matches exactly one
  // character, so retrying from the last star with one more character
  // swallowed is enough.
  std::optional<std::size_t> star_pi;
  std::size_t star_ti = 0;
  while (ti < text.size()) {
    if (pi < pattern.size() && pattern[pi] == '*') {
      star_pi = ++pi;
      star_ti = ti;
      continue;
    }
    if (pi < pattern.size()) {
      if (auto next = match_token(pattern, pi, text[ti])) {
        pi = *next;
        ++ti;
        continue;
      }
    }
    if (!star_pi) return false;
    pi = *star_pi;
    ti = ++star_ti;
  }
  while (pi < pattern.size() && pattern[pi] == '*') ++pi;
  return pi == pattern.size();
}

PermissionTable::PermissionTable(std::map<std::string, FacilityManifest> manifests,
                                 std::map<std::string, std::vector<CommandGrant>> allowed,
                                 std::map<std::string, std::vector<CommandGrant>> denied,
                                 bool own_manifest)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      own_manifest_(own_manifest) {}

AccessAnswer PermissionTable::resolve(std::string_view command, std::string_view window_label,
                                      std::string_view webview_label,
                                      const PageOrigin& origin) const {
  std::lock_guard lock(mutex_);
  AccessAnswer answer;
  answer.own_manifest = own_manifest_;
  const std::string name{command};

  if (auto denied = denied_.find(name); denied != denied_.end()) {
    for (const auto& grant : denied->second)
      if (origin_matches(grant.context, origin)) return answer;
  }

  auto allowed = allowed_.find(name);
  if (allowed == allowed_.end()) return answer;
  std::vector<CommandGrant> grants;
  for (const auto& grant : allowed->second) {
    if (!origin_matches(grant.context, origin)) continue;
    if (any_matches(grant.webview_patterns, webview_label) ||
        any_matches(grant.window_patterns, window_label))
      grants.push_back(grant);
  }
  if (!grants.empty()) answer.grants = std::move(grants);
  return answer;
}

std::size_t PermissionTable::entry_count() const {
  std::size_t count = 0;
  for (const auto& [key, manifest] : manifests_) count += manifest.permissions.size();
  return count;
}

std::expected<std::shared_ptr<const PermissionTable>, std::string> build_permission_table(
    std::map<std::string, FacilityManifest> manifests, const PageCapability& capability) {
  Expander expander(manifests);
  for (const auto& identifier : capability.permissions)
    if (auto result = expander.expand(identifier); !result) return std::unexpected(result.error());

  std::vector<CommandGrant> grants;
  auto grant_for = [&](GrantContext context) {
    return CommandGrant{std::nullopt, capability.windows, capability.webviews, std::move(context)};
  };
  if (capability.remote_urls.empty()) {
    grants.push_back(grant_for(GrantContext{}));
  } else {
    for (const auto& pattern : capability.remote_urls)
      grants.push_back(grant_for(GrantContext{pattern}));
  }

  std::map<std::string, std::vector<CommandGrant>> allowed;
  for (const auto& command : expander.allowed()) allowed.emplace(command, grants);
  std::map<std::string, std::vector<CommandGrant>> denied;
  for (const auto& command : expander.denied()) denied.emplace(command, grants);

  return std::make_shared<const PermissionTable>(std::move(manifests), std::move(allowed),
                                                 std::move(denied), false);
}

std::shared_ptr<const PermissionTable> build_permission_table() {
  auto table = build_permission_table(facility_manifests(), page_capability());
  if (!table) {
    std::fprintf(stderr, "invalid compiled-in permission table: %s\n", table.error().c_str());
    std::abort();
  }
  return *std::move(table);
}

}  // namespace korvel::bridge
