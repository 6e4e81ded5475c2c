#include "bridge/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel::bridge {
namespace {

using CommandList = std::vector<std::pair<std::string, std::vector<std::string>>>;

// What local pages of `main` and `mini` may call, by facility prefix.
const CommandList kAllowed = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "runtime_version", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
      "create_webview_window"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "theme",
      "title",
      "show",
      "hide",
      "set_focus"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
    {"shell", {"open"}},
};

// Commands the facilities have but no page may call.
const CommandList kUnreached = {
    {"app",
     {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
      "remove_data_store", "set_app_theme", "set_dock_visibility"}},
    {"webview",
     {"clear_all_browsing_data", "create_webview", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
    {"window",
     {"center",
      "close",
      "create",
      "destroy",
      "maximize",
      "minimize",
      "request_user_attention",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_visible_on_all_workspaces",
      "start_dragging",
      "start_resize_dragging",
      "toggle_maximize",
      "unmaximize",
      "unminimize"}},
    {"shell", {"execute", "kill", "spawn", "stdin_write"}},
};

std::vector<std::string> full_names(const CommandList& list) {
  std::vector<std::string> names;
  for (const auto& [prefix, commands] : list)
    for (const auto& command : commands) names.push_back("plugin:" + prefix + "|" + command);
  return names;
}

const PageOrigin kLocal = LocalOrigin{};
const PageOrigin kRemote = RemoteOrigin{"https://example.com/"};

class ProgramTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { table_ = build_permission_table(); }
  static void TearDownTestSuite() { table_.reset(); }
  static bool allows(std::string_view command, std::string_view window,
                     const PageOrigin& origin = kLocal, std::string_view webview = "") {
    return table_->resolve(command, window, webview.empty() ? window : webview, origin)
        .grants.has_value();
  }
  static std::shared_ptr<const PermissionTable> table_;
};
std::shared_ptr<const PermissionTable> ProgramTable::table_;

TEST_F(ProgramTable, CountsComeOutOfTheData) {
  EXPECT_EQ(table_->manifests().size(), 12u);
  std::size_t entries = 0;
  for (const auto& [key, manifest] : table_->manifests()) entries += manifest.permissions.size();
  EXPECT_EQ(entries, 368u);
  EXPECT_EQ(table_->allowed().size(), 113u);
  EXPECT_TRUE(table_->denied().empty());
}

TEST_F(ProgramTable, AllowedCommandsAreExactlyTheListedOnes) {
  auto expected_names = full_names(kAllowed);
  ASSERT_EQ(expected_names.size(), 113u);
  std::set<std::string> expected(expected_names.begin(), expected_names.end());
  ASSERT_EQ(expected.size(), 113u) << "duplicate in the expected list";
  std::set<std::string> actual;
  for (const auto& [name, grants] : table_->allowed()) actual.insert(name);
  EXPECT_EQ(actual, expected);
}

TEST_F(ProgramTable, EveryGrantIsLocalPagesOfMainAndMini) {
  for (const auto& [name, grants] : table_->allowed()) {
    ASSERT_EQ(grants.size(), 1u) << name;
    const auto& grant = grants.front();
    EXPECT_EQ(grant.window_patterns, (std::vector<std::string>{"main", "mini"})) << name;
    EXPECT_TRUE(grant.webview_patterns.empty()) << name;
    EXPECT_FALSE(grant.context.remote_pattern.has_value()) << name;
  }
}

TEST_F(ProgramTable, ManifestsHoldTheAllowedAndTheUnreachedCommands) {
  std::map<std::string, std::set<std::string>> expected;
  for (const auto* list : {&kAllowed, &kUnreached})
    for (const auto& [prefix, commands] : *list)
      expected[prefix].insert(commands.begin(), commands.end());

  std::map<std::string, std::set<std::string>> actual;
  for (const auto& [key, manifest] : table_->manifests()) {
    std::string prefix = key.starts_with("core:") ? key.substr(5) : key;
    for (const auto& [id, entry] : manifest.permissions)
      for (const auto& command : entry.allow_commands) actual[prefix].insert(command);
  }
  EXPECT_EQ(actual, expected);

  std::set<std::string> keys;
  for (const auto& [key, manifest] : table_->manifests()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"core", "core:app", "core:event", "core:image",
                                         "core:menu", "core:path", "core:resources", "core:tray",
                                         "core:webview", "core:window", "notification", "shell"}));
  EXPECT_TRUE(table_->manifests().at("core").permissions.empty());
}

TEST_F(ProgramTable, EachCommandHasAnAllowAndADenyEntry) {
  for (const auto& [key, manifest] : table_->manifests()) {
    std::set<std::string> allowed;
    std::set<std::string> denied;
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(id, entry.identifier);
      EXPECT_FALSE(entry.version || entry.description || entry.scope_allow || entry.scope_deny ||
                   entry.platforms)
          << key << ":" << id;
      std::string word;
      if (entry.allow_commands.size() == 1 && entry.deny_commands.empty()) {
        word = entry.allow_commands.front();
        allowed.insert(word);
        std::replace(word.begin(), word.end(), '_', '-');
        EXPECT_EQ(id, "allow-" + word);
      } else if (entry.deny_commands.size() == 1 && entry.allow_commands.empty()) {
        word = entry.deny_commands.front();
        denied.insert(word);
        std::replace(word.begin(), word.end(), '_', '-');
        EXPECT_EQ(id, "deny-" + word);
      } else {
        ADD_FAILURE() << key << ":" << id << " is neither one allow nor one deny";
      }
    }
    EXPECT_EQ(allowed, denied) << key;
    EXPECT_TRUE(manifest.groups.empty()) << key;
    EXPECT_FALSE(manifest.global_scope_schema) << key;
    EXPECT_EQ(manifest.default_group.identifier, "default") << key;
    EXPECT_EQ(manifest.default_group.description, "") << key;
  }

  const auto& window = table_->manifests().at("core:window").permissions;
  EXPECT_EQ(window.at("allow-set-focus").allow_commands, std::vector<std::string>{"set_focus"});
  EXPECT_EQ(window.at("deny-set-focus").deny_commands, std::vector<std::string>{"set_focus"});
  EXPECT_EQ(window.at("allow-show").allow_commands, std::vector<std::string>{"show"});
  EXPECT_EQ(window.at("allow-start-resize-dragging").allow_commands,
            std::vector<std::string>{"start_resize_dragging"});
  const auto& webview = table_->manifests().at("core:webview").permissions;
  EXPECT_EQ(webview.at("allow-create-webview-window").allow_commands,
            std::vector<std::string>{"create_webview_window"});
  const auto& notification = table_->manifests().at("notification").permissions;
  EXPECT_EQ(notification.at("allow-is-permission-granted").allow_commands,
            std::vector<std::string>{"is_permission_granted"});
}

TEST_F(ProgramTable, DefaultGroups) {
  const auto& m = table_->manifests();
  EXPECT_EQ(m.at("core").default_group.permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(m.at("shell").default_group.permissions, std::vector<std::string>{"allow-open"});
  EXPECT_EQ(m.at("core:webview").default_group.permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-internal-toggle-devtools",
                                      "allow-webview-position", "allow-webview-size"}));
  const std::map<std::string, std::size_t> sizes = {
      {"core:app", 8},   {"core:event", 4},   {"core:image", 5},
      {"core:menu", 22}, {"core:path", 8},    {"core:resources", 1},
      {"core:tray", 12}, {"core:window", 28}, {"notification", 16}};
  for (const auto& [key, size] : sizes) {
    const auto& group = m.at(key).default_group.permissions;
    EXPECT_EQ(group.size(), size) << key;
    for (const auto& id : group) EXPECT_TRUE(id.starts_with("allow-")) << key << ":" << id;
  }
}

TEST_F(ProgramTable, AllowedCommandsOnlyForLocalPagesOfMainAndMini) {
  for (const auto& name : full_names(kAllowed)) {
    for (const char* window : {"main", "mini"}) {
      auto answer = table_->resolve(name, window, window, kLocal);
      ASSERT_TRUE(answer.grants.has_value()) << name << " in " << window;
      EXPECT_EQ(answer.grants->size(), 1u) << name;
      EXPECT_FALSE(answer.own_manifest);
      EXPECT_FALSE(allows(name, window, kRemote)) << name << " remote in " << window;
      EXPECT_FALSE(allows(name, window, RemoteOrigin{"https://korvel.tw/"})) << name;
    }
    for (const char* window : {"other", "Main", "MINI", "main ", "mini2", "mai", "", "*", "m?in"})
      EXPECT_FALSE(allows(name, window)) << name << " in '" << window << "'";
  }
}

TEST_F(ProgramTable, UnreachedCommandsAreRefused) {
  auto names = full_names(kUnreached);
  EXPECT_EQ(names.size(), 7u + 13u + 47u + 4u);
  for (const auto& name : names) EXPECT_FALSE(allows(name, "main")) << name;
  // The page scripts' own calls: the double-click works, the drag and print do not.
  EXPECT_TRUE(allows("plugin:window|internal_toggle_maximize", "main"));
  for (const char* name : {"plugin:window|close", "plugin:shell|execute", "plugin:webview|print",
                           "plugin:window|start_dragging"}) {
    EXPECT_FALSE(allows(name, "main")) << name;
    EXPECT_FALSE(allows(name, "mini")) << name;
  }
}

TEST_F(ProgramTable, NamesAreMatchedExactly) {
  ASSERT_TRUE(allows("plugin:window|show", "main"));
  ASSERT_TRUE(allows("plugin:notification|notify", "main"));
  for (const char* name : {
           "plugin:window|Show",
           "plugin:Window|show",
           "PLUGIN:window|show",
           "plugin:window|show ",
           " plugin:window|show",
           "plugin:window| show",
           "plugin:notification|notify\n",
           "plugin:window|set-focus",
           "plugin:core:window|show",
           "window|show",
           "plugin:window",
           "plugin:window|",
           "plugin:|show",
           "plugin:clipboard|read_text",
           "plugin:fs|read_file",
           "plugin:__BRIDGE_CHANNEL__|fetch",
           "open_mini_window",
           "",
       })
    EXPECT_FALSE(allows(name, "main")) << "'" << name << "'";
}

TEST_F(ProgramTable, WebviewLabelAloneDoesNotGrant) {
  // No web-view patterns here: only the window label counts.
  EXPECT_TRUE(allows("plugin:window|show", "main", kLocal, "other"));
  EXPECT_FALSE(allows("plugin:window|show", "other", kLocal, "main"));
}

// A small table of its own, to reach what the program's table never uses:
// remote contexts, denied commands, further groups, web-view patterns.
std::map<std::string, FacilityManifest> demo_manifests() {
  auto entry = [](std::string id, std::vector<std::string> allow, std::vector<std::string> deny) {
    PermissionEntry e;
    e.identifier = std::move(id);
    e.allow_commands = std::move(allow);
    e.deny_commands = std::move(deny);
    return e;
  };
  FacilityManifest demo;
  demo.default_group = {"default", "", {"allow-a", "extra"}};
  // The groups refer to each other: expansion must still end.
  demo.groups["extra"] = {"extra", "", {"allow-c", "default", "core:thing:default"}};
  for (auto* e : {"a", "b", "c", "d"}) {
    demo.permissions["allow-" + std::string{e}] = entry("allow-" + std::string{e}, {e}, {});
    demo.permissions["deny-" + std::string{e}] = entry("deny-" + std::string{e}, {}, {e});
  }
  auto nowhere = entry("allow-nowhere", {"nowhere"}, {});
  nowhere.platforms = std::vector<std::string>{"no-such-platform"};
  demo.permissions["allow-nowhere"] = nowhere;
  auto everywhere = entry("allow-everywhere", {"everywhere"}, {});
  everywhere.platforms = std::vector<std::string>{"linux", "macOS", "windows"};
  demo.permissions["allow-everywhere"] = everywhere;

  FacilityManifest thing;
  thing.default_group = {"default", "", {"allow-x"}};
  thing.permissions["allow-x"] = entry("allow-x", {"x"}, {});
  thing.permissions["allow-y"] = entry("allow-y", {"y"}, {});

  return {{"demo", demo}, {"core:thing", thing}};
}

PageCapability demo_capability() {
  PageCapability c;
  c.identifier = "demo";
  c.windows = {"w*"};
  c.webviews = {"view-[0-9]"};
  c.remote_urls = {"https://*.example.com/*", "http://127.0.0.1:8000/*"};
  c.permissions = {"demo:default", "demo:deny-b", "demo:allow-b", "demo:allow-nowhere",
                   "demo:allow-everywhere"};
  return c;
}

TEST(CustomTable, ExpandsGroupsAndDeniedCommands) {
  auto table = build_permission_table(demo_manifests(), demo_capability());
  ASSERT_TRUE(table.has_value()) << table.error();
  std::set<std::string> allowed;
  for (const auto& [name, grants] : (*table)->allowed()) {
    allowed.insert(name);
    EXPECT_EQ(grants.size(), 2u) << name;  // one per remote pattern
  }
  EXPECT_EQ(allowed, (std::set<std::string>{"plugin:demo|a", "plugin:demo|b", "plugin:demo|c",
                                            "plugin:thing|x", "plugin:demo|everywhere"}));
  std::set<std::string> denied;
  for (const auto& [name, grants] : (*table)->denied()) denied.insert(name);
  EXPECT_EQ(denied, std::set<std::string>{"plugin:demo|b"});
  std::size_t entries = 0;
  for (const auto& [key, manifest] : (*table)->manifests()) entries += manifest.permissions.size();
  EXPECT_EQ(entries, 8u + 2u + 2u);
}

TEST(CustomTable, Resolve) {
  auto built = build_permission_table(demo_manifests(), demo_capability());
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto& table = **built;
  const PageOrigin sub = RemoteOrigin{"https://app.example.com/page"};
  const PageOrigin dev = RemoteOrigin{"http://127.0.0.1:8000/x"};
  struct Row {
    std::string command;
    std::string window;
    std::string webview;
    PageOrigin origin;
    std::size_t grants;  // 0: no access
  };
  const std::vector<Row> rows = {
      {"plugin:demo|a", "w1", "none", sub, 1},
      {"plugin:demo|a", "w1", "none", dev, 1},
      {"plugin:demo|a", "window", "none", sub, 1},
      {"plugin:demo|c", "w1", "none", sub, 1},
      {"plugin:thing|x", "w1", "none", sub, 1},
      {"plugin:thing|y", "w1", "none", sub, 0},
      {"plugin:demo|d", "w1", "none", sub, 0},
      {"plugin:demo|nowhere", "w1", "none", sub, 0},
      {"plugin:demo|everywhere", "w1", "none", sub, 1},
      // Denied beats allowed.
      {"plugin:demo|b", "w1", "none", sub, 0},
      {"plugin:demo|b", "w1", "view-1", dev, 0},
      // The web-view pattern grants on its own.
      {"plugin:demo|a", "x1", "view-7", sub, 1},
      {"plugin:demo|a", "x1", "view-x", sub, 0},
      {"plugin:demo|a", "x1", "none", sub, 0},
      // Remote grants do not cover local pages, nor other addresses.
      {"plugin:demo|a", "w1", "view-1", LocalOrigin{}, 0},
      {"plugin:demo|a", "w1", "none", RemoteOrigin{"https://example.com/"}, 0},
      {"plugin:demo|a", "w1", "none", RemoteOrigin{"http://127.0.0.1:8001/x"}, 0},
      {"plugin:demo|a", "w1", "none", RemoteOrigin{"https://app.example.org/"}, 0},
  };
  for (const auto& row : rows) {
    auto answer = table.resolve(row.command, row.window, row.webview, row.origin);
    EXPECT_FALSE(answer.own_manifest);
    EXPECT_EQ(answer.grants ? answer.grants->size() : 0u, row.grants)
        << row.command << " window " << row.window << " webview " << row.webview;
  }
}

TEST(CustomTable, DeniedOnlyWhereItsGrantMatchesTheOrigin) {
  CommandGrant local{{"main"}, {}, GrantContext{}};
  CommandGrant remote{{"main"}, {}, GrantContext{"https://*"}};
  PermissionTable table({}, {{"plugin:demo|a", {local, remote}}}, {{"plugin:demo|a", {local}}},
                        true);
  auto from_remote = table.resolve("plugin:demo|a", "main", "main", RemoteOrigin{"https://x/"});
  ASSERT_TRUE(from_remote.grants.has_value());
  ASSERT_EQ(from_remote.grants->size(), 1u);
  EXPECT_EQ(from_remote.grants->front().context.remote_pattern, "https://*");
  EXPECT_TRUE(from_remote.own_manifest);

  auto from_local = table.resolve("plugin:demo|a", "main", "main", LocalOrigin{});
  EXPECT_FALSE(from_local.grants.has_value());
  EXPECT_TRUE(from_local.own_manifest);
}

TEST(CustomTable, UnknownIdentifiersFail) {
  struct Row {
    std::string permission;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"demo:allow-zzz", "unknown permission `demo:allow-zzz`"},
      {"demo:zzz", "unknown permission `demo:zzz`"},
      {"nope:default", "permission `nope:default` names unknown facility `nope`"},
      {"default", "permission `default` names no facility"},
  };
  for (const auto& row : rows) {
    auto capability = demo_capability();
    capability.permissions.push_back(row.permission);
    auto table = build_permission_table(demo_manifests(), capability);
    ASSERT_FALSE(table.has_value()) << row.permission;
    EXPECT_EQ(table.error(), row.error);
  }

  // An unknown identifier reached only inside a group fails as well.
  auto manifests = demo_manifests();
  manifests.at("demo").groups.at("extra").permissions.push_back("allow-missing");
  auto table = build_permission_table(manifests, demo_capability());
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error(), "unknown permission `demo:allow-missing`");
}

TEST(CustomTable, LocalCapability) {
  PageCapability capability = demo_capability();
  capability.remote_urls.clear();
  auto built = build_permission_table(demo_manifests(), capability);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_TRUE((*built)->resolve("plugin:demo|a", "w2", "", LocalOrigin{}).grants.has_value());
  EXPECT_FALSE((*built)
                   ->resolve("plugin:demo|a", "w2", "", RemoteOrigin{"https://a.example.com/"})
                   .grants.has_value());
}

// What the table's patterns mean, whether they are over window labels,
// web-view labels or remote page addresses.
TEST(TablePatterns, Table) {
  struct Row {
    std::string pattern;
    std::string text;
    bool match;
  };
  const std::vector<Row> rows = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "mainx", false},
      {"main", "main ", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "any/thing with/slashes", true},
      {"**", "x", true},
      {"m*", "mini", true},
      {"m*", "m", true},
      {"*n", "main", true},
      {"m*n", "main", true},
      {"m*n", "mini", false},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"????", "mini", true},
      {"????", "main!", false},
      {"m[ai]*", "main", true},
      {"m[ai]*", "mo", false},
      {"m[a-c]in", "mbin", true},
      {"m[a-c]in", "mdin", false},
      {"m[!a]in", "main", false},
      {"m[!a]in", "mxin", true},
      {"m[^a]in", "mxin", true},
      {"m[!a-z]in", "m1in", true},
      {"[]]", "]", true},
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[z-a]", "m", false},
      {"[", "[", true},
      {"[abc", "[abc", true},
      {"[abc", "a", false},
      {"a[b", "a[b", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\?", "?", true},
      {"a\\", "a\\", false},  // a trailing escape escapes nothing
      {"*[\\", "x[\\", false},
      {"[\\]]", "]", true},
      {"[[:digit:]]*", "7up", true},
      {"[[:digit:]]*", "up", false},
      {"[![:upper:]]", "a", true},
      {"[![:upper:]]", "A", false},
      {"*a*b*c", "xaybzc", true},
      {"*a*b*c", "xaybzcx", false},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      // No pathname or period rules: '/' and a leading '.' are plain characters.
      {"*", ".hidden", true},
      {"?", "/", true},
      {"[/]", "/", true},
      {"*/", ".x/", true},
      // A NUL would cut the text short for the C library: it matches nothing.
      {"main", std::string("main\0x", 6), false},
      {"*", std::string("a\0b", 3), false},
      {"https://*.example.com/*", "https://a.example.com/x", true},
      {"https://*.example.com/*", "https://example.com/x", false},
      // `*` crosses '/': a remote pattern has to be written with that in mind.
      {"https://*.example.com/*", "https://evil.test/?.example.com/", true},
  };
  const std::string command = "plugin:demo|a";
  auto granted = [&](const CommandGrant& grant, std::string_view window, std::string_view webview,
                     const PageOrigin& origin) {
    const PermissionTable table({}, {{command, {grant}}}, {}, false);
    return table.resolve(command, window, webview, origin).grants.has_value();
  };
  for (const auto& row : rows) {
    const auto& p = row.pattern;
    const auto& t = row.text;
    EXPECT_EQ(granted({{p}, {}, {}}, t, "none", LocalOrigin{}), row.match)
        << "window '" << p << "' vs '" << t << "'";
    EXPECT_EQ(granted({{}, {p}, {}}, "none", t, LocalOrigin{}), row.match)
        << "webview '" << p << "' vs '" << t << "'";
    EXPECT_EQ(granted({{"w"}, {}, GrantContext{p}}, "w", "w", RemoteOrigin{t}), row.match)
        << "address '" << p << "' vs '" << t << "'";
  }
}

}  // namespace
}  // namespace korvel::bridge
