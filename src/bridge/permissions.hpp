#pragma once
// The compiled-in permission table: which facility commands the pages of
// which windows may call.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::bridge {

// How the bridge classifies the calling page.
struct LocalOrigin {
  bool operator==(const LocalOrigin&) const = default;
};
struct RemoteOrigin {
  std::string url;
  bool operator==(const RemoteOrigin&) const = default;
};
using PageOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct PermissionEntry {
  std::string identifier;
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct FacilityManifest {
  PermissionGroup default_group;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionGroup> groups;
  std::optional<nlohmann::json> global_scope_schema;
};

struct GrantContext {
  // nullopt: local pages; otherwise an fnmatch(3) pattern over remote page
  // addresses.
  std::optional<std::string> remote_pattern;
};

struct CommandGrant {
  // fnmatch(3) patterns over the calling page's labels; either kind grants.
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  GrantContext context;
};

struct PageCapability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> remote_urls;  // empty: local pages only
  std::vector<std::string> permissions;
};

struct AccessAnswer {
  std::optional<std::vector<CommandGrant>> grants;  // nullopt: no access
  bool own_manifest = false;
};

class PermissionTable {
 public:
  PermissionTable(std::map<std::string, FacilityManifest> manifests,
                  std::map<std::string, std::vector<CommandGrant>> allowed,
                  std::map<std::string, std::vector<CommandGrant>> denied, bool own_manifest);

  // Exact, case-sensitive lookup of the full command name as the page sent it.
  // The table never changes once built, so any thread may ask.
  AccessAnswer resolve(std::string_view command, std::string_view window_label,
                       std::string_view webview_label, const PageOrigin& origin) const;

  const std::map<std::string, FacilityManifest>& manifests() const { return manifests_; }
  const std::map<std::string, std::vector<CommandGrant>>& allowed() const { return allowed_; }
  const std::map<std::string, std::vector<CommandGrant>>& denied() const { return denied_; }

 private:
  std::map<std::string, FacilityManifest> manifests_;
  std::map<std::string, std::vector<CommandGrant>> allowed_;
  std::map<std::string, std::vector<CommandGrant>> denied_;
  bool own_manifest_ = false;
};

// The program's facility manifests and its one capability, as data.
std::map<std::string, FacilityManifest> facility_manifests();
PageCapability page_capability();

// Expands a capability against the manifests into the allowed and denied maps.
// Fails, naming it, on an identifier that no manifest defines.
std::expected<std::shared_ptr<const PermissionTable>, std::string> build_permission_table(
    std::map<std::string, FacilityManifest> manifests, const PageCapability& capability);
// The program's table. Its data is compiled in, so a failure to build it is a
// programming error and aborts.
std::shared_ptr<const PermissionTable> build_permission_table();

}  // namespace korvel::bridge
