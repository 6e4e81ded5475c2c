/*
 * Turns a capability's permission identifiers into maps of allowed and denied commands, then
 * answers from those maps whether a page may run a command. While building, the expander follows
 * groups down to single entries and collects full command names in two sets; each name then
 * receives the same grants, made from the capability's windows, web views and remote patterns. A
 * lookup checks denials first and then returns the allowed grants that fit the page. One
 * identifier that cannot be expanded fails the whole build, so a partial table is never returned.
 */
#include "bridge/permissions.hpp"

#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace korvel::bridge {
namespace {

// Dropped only when a command name is formed; the manifests stay filed under the full key.
constexpr std::string_view kCorePrefix = "core:";

#if defined(__APPLE__)
// Compared exactly with an entry's platform names, so the capital letters count.
constexpr std::string_view kPlatform = "macOS";
#elif defined(_WIN32)
constexpr std::string_view kPlatform = "windows";
#else
// Any target that is neither Apple nor Windows takes this name.
constexpr std::string_view kPlatform = "linux";
#endif

// Forms the name a page sends: `core:window` and `show` give `plugin:window|show`, while `shell`
// and `open` give `plugin:shell|open`. Because the prefix is dropped, facilities keyed `core:x`
// and `x` would share command names, so such a pair must not be added.
std::string command_key(std::string_view facility_key, std::string_view command) {
  std::string_view prefix = facility_key;
  if (prefix.starts_with(kCorePrefix)) prefix.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key += prefix;
  key += '|';
  key += command;
  return key;
}

// An absent platform list means everywhere, while a list that is present but empty means nowhere.
bool applies_here(const PermissionEntry& entry) {
  if (!entry.platforms) return true;
  for (const auto& platform : *entry.platforms)
    if (platform == kPlatform) return true;
  return false;
}

// Walks permission identifiers down to the commands they allow and deny.
class Expander {
 public:
  // Keeps a reference, so the map must outlive the expander's last expand call and must not be
  // moved from before it.
  explicit Expander(const std::map<std::string, FacilityManifest>& manifests)
      : manifests_(manifests) {}

  // Walks depth first and adds what it finds to the two sets. The name `default` picks the default
  // group, another name is tried as a group and then as a single permission, so a group hides a
  // permission of the same name. After a failure the sets may be partly filled and should be
  // dropped.
  std::expected<void, std::string> expand(std::string_view identifier) {
    // The last colon is the divider because facility keys contain colons themselves:
    // `core:window:allow-show` splits into `core:window` and `allow-show`.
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
    // A permission for another platform counts as success and adds nothing, so one capability can
    // name permissions for several platforms.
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

// No flags: `*`, `?` and brackets match '/' and a leading '.', a backslash
// escapes, and case counts. fnmatch reads C strings, so a NUL on either side
// matches nothing rather than cutting the text short.
bool glob(std::string_view pattern, std::string_view text) {
  if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos)
    return false;
  // A pattern with none of fnmatch's special characters matches only
  // itself; every call checks a window label against one.
  if (pattern.find_first_of("*?[\\") == std::string_view::npos) return pattern == text;
  // The views need not end in a NUL, so both are copied into strings for the C call. An error from
  // fnmatch is nonzero too and counts as no match.
  return fnmatch(std::string{pattern}.c_str(), std::string{text}.c_str(), 0) == 0;
}

// Local and remote grants never mix: even the pattern `*` does not cover a local page, and a grant
// without a pattern covers no remote one.
bool origin_matches(const GrantContext& context, const PageOrigin& origin) {
  if (std::holds_alternative<LocalOrigin>(origin)) return !context.remote_pattern.has_value();
  return context.remote_pattern &&
         glob(*context.remote_pattern, std::get<RemoteOrigin>(origin).url);
}

// An empty list matches nothing, so leaving out one kind of label never widens a grant.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& pattern : patterns)
    if (glob(pattern, label)) return true;
  return false;
}

}  // namespace

PermissionTable::PermissionTable(std::map<std::string, FacilityManifest> manifests,
                                 std::map<std::string, std::vector<CommandGrant>> allowed,
                                 std::map<std::string, std::vector<CommandGrant>> denied,
                                 bool own_manifest)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      own_manifest_(own_manifest) {}

// Returning with the grants unset means refusal. A denial is compared by the page's origin alone,
// without the labels, and wins over any allowance; an allowance needs both a fitting origin and a
// fitting label.
AccessAnswer PermissionTable::resolve(std::string_view command, std::string_view window_label,
                                      std::string_view webview_label,
                                      const PageOrigin& origin) const {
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
  // An empty list is left as nullopt, so grants that are present hold at least one entry.
  if (!grants.empty()) answer.grants = std::move(grants);
  return answer;
}

std::expected<std::shared_ptr<const PermissionTable>, std::string> build_permission_table(
    std::map<std::string, FacilityManifest> manifests, const PageCapability& capability) {
  Expander expander(manifests);
  for (const auto& identifier : capability.permissions)
    if (auto result = expander.expand(identifier); !result) return std::unexpected(result.error());

  std::vector<CommandGrant> grants;
  auto grant_for = [&](GrantContext context) {
    return CommandGrant{capability.windows, capability.webviews, std::move(context)};
  };
  // Remote patterns replace the local grant rather than add to it: two patterns give two remote
  // grants for each command and none for local pages.
  if (capability.remote_urls.empty()) {
    grants.push_back(grant_for(GrantContext{}));
  } else {
    for (const auto& pattern : capability.remote_urls)
      grants.push_back(grant_for(GrantContext{pattern}));
  }

  // A command found in both sets goes into both maps; the denied map is consulted first when a
  // call is resolved.
  std::map<std::string, std::vector<CommandGrant>> allowed;
  for (const auto& command : expander.allowed()) allowed.emplace(command, grants);
  std::map<std::string, std::vector<CommandGrant>> denied;
  for (const auto& command : expander.denied()) denied.emplace(command, grants);

  // The manifests can be moved now because the expander, which still refers to them, is not used
  // again.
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
