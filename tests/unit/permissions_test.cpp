/*
 * Builds permission tables and asks them whether a command may be called from a given window
 * label, web-view label and page origin. The first group of tests shares one table, built from the
 * program's own manifests and capability, and checks its contents, its answers and what the
 * bridge's dispatch makes of them. The later tests build small tables from demo manifests, or
 * construct a table directly from a few grants, so that each rule of resolving can be seen alone.
 * Expected values are either worked out from the manifests or written as literals, and the two
 * kinds back each other up.
 */
#include "bridge/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.hpp"

namespace korvel::bridge {
namespace {

const PageOrigin kLocal = LocalOrigin{};
// No grant in the program's table has a remote pattern, so the address itself is irrelevant there;
// what counts is that the origin is a remote one.
const PageOrigin kRemote = RemoteOrigin{"https://example.com/"};

// The prefix pages call a facility's commands by: its key without "core:".
std::string prefix_of(const std::string& key) {
  // The 5 is the length of "core:", so "core:window" gives "window". Keys without that start, such
  // as "shell" or plain "core", come back whole.
  return key.starts_with("core:") ? key.substr(5) : key;
}

// For example, "core:window" and "set_focus" give "plugin:window|set_focus", the form in which the
// table stores its names.
std::string full_name(const std::string& key, const std::string& command) {
  return "plugin:" + prefix_of(key) + "|" + command;
}

// The facility prefix of a full command name.
std::string prefix_of_command(const std::string& name) {
  // In "plugin:window|show" the colon is at 6 and the bar at 13, so 13 - 6 - 1 = 6 characters from
  // position 7 give "window". The name must hold both separators for this arithmetic to work.
  const auto colon = name.find(':');
  return name.substr(colon + 1, name.find('|') - colon - 1);
}

// Holds the one table that the tests of this suite share. They can share it because it is reached
// through a pointer to const and they only read it.
class ProgramTable : public ::testing::Test {
 protected:
  // This overload takes no input and returns the table itself; the one used by the custom tables
  // takes manifests and a capability and can return an error instead.
  static void SetUpTestSuite() { table_ = build_permission_table(); }
  static void TearDownTestSuite() { table_.reset(); }
  // An empty `webview` stands for the window's own label, so a call that names only a window asks
  // about a web view of the same name. An empty web-view label next to a different window label
  // therefore can't be asked for through this helper.
  static bool allows(std::string_view command, std::string_view window,
                     const PageOrigin& origin = kLocal, std::string_view webview = "") {
    return table_->resolve(command, window, webview.empty() ? window : webview, origin)
        .grants.has_value();
  }
  // Every command some manifest names, by full name.
  static std::set<std::string> manifest_commands() {
    // Allow and deny entries both count, so a command that had only a deny entry would still be
    // listed. The set folds the two entries of one command into one name.
    std::set<std::string> names;
    for (const auto& [key, manifest] : table_->manifests())
      for (const auto& [id, entry] : manifest.permissions) {
        for (const auto& command : entry.allow_commands) names.insert(full_name(key, command));
        for (const auto& command : entry.deny_commands) names.insert(full_name(key, command));
      }
    return names;
  }
  static std::shared_ptr<const PermissionTable> table_;
};
std::shared_ptr<const PermissionTable> ProgramTable::table_;

// Goes through each granted name twice: first the shape of its grant, then the answers that
// resolve() gives for it. The shape alone would not show that matching honours it.
TEST_F(ProgramTable, GrantsOnlyLocalPagesOfMainAndMini) {
  // Without this an empty table would pass, since the loop below would have nothing to check.
  ASSERT_FALSE(table_->allowed().empty());
  EXPECT_TRUE(table_->denied().empty());
  for (const auto& [name, grants] : table_->allowed()) {
    ASSERT_EQ(grants.size(), 1u) << name;
    const auto& grant = grants.front();
    EXPECT_EQ(grant.window_patterns, (std::vector<std::string>{"main", "mini"})) << name;
    EXPECT_TRUE(grant.webview_patterns.empty()) << name;
    // A grant without a remote pattern covers local pages only, which the remote checks below rely
    // on.
    EXPECT_FALSE(grant.context.remote_pattern.has_value()) << name;

    for (const char* window : {"main", "mini"}) {
      auto answer = table_->resolve(name, window, window, kLocal);
      ASSERT_TRUE(answer.grants.has_value()) << name << " in " << window;
      EXPECT_EQ(answer.grants->size(), 1u) << name;
      EXPECT_FALSE(answer.own_manifest);
      EXPECT_FALSE(allows(name, window, kRemote)) << name << " remote in " << window;
      // The address is the one the bridge test uses for local pages, yet it is refused here: the
      // table goes by the kind of origin it is handed, and does not compare addresses to find out
      // whether a page is local.
      EXPECT_FALSE(allows(name, window, RemoteOrigin{"https://korvel.tw/"})) << name;
    }
    // These labels differ from the granted ones by case, a trailing space, an extra or a missing
    // letter. "*" and "m?in" show that wildcards mean something in a pattern only, not in the
    // label being matched.
    for (const char* window : {"other", "Main", "MINI", "main ", "mini2", "mai", "", "*", "m?in"})
      EXPECT_FALSE(allows(name, window)) << name << " in '" << window << "'";
  }
}

TEST_F(ProgramTable, NothingOutsideTheTableIsGranted) {
  // Checks both directions: each granted name must come from some manifest, and each manifest name
  // that is not granted must be refused in both windows.
  const auto named = manifest_commands();
  for (const auto& [name, grants] : table_->allowed())
    EXPECT_TRUE(named.contains(name)) << name << " is in no manifest";
  std::size_t refused = 0;
  for (const auto& name : named) {
    if (table_->allowed().contains(name)) continue;
    // Counted so that the refusals can't pass merely because there was nothing to refuse.
    ++refused;
    for (const char* window : {"main", "mini"}) EXPECT_FALSE(allows(name, window)) << name;
  }
  // The manifests name more than the pages get.
  EXPECT_GT(refused, 0u);
}

// How many commands the capability grants, worked out from the manifests: a
// facility's default group, through core's, plus the capability's own
// allow- identifiers.
TEST_F(ProgramTable, CountsComeOutOfTheManifests) {
  const auto& manifests = table_->manifests();
  // The capability is read again here and expanded by hand, independently of the table's own
  // expansion, so the two results can be compared.
  const auto capability = page_capability();
  std::set<std::string> reached;  // facility keys whose default group the capability reaches
  std::map<std::string, std::set<std::string>> expected;  // by prefix
  // Sets are used because a command may be reached both through a default group and by its own
  // identifier, and must count once. at() throws on an unknown key or identifier, which fails the
  // test.
  auto add_entry = [&](const std::string& key, const std::string& id) {
    for (const auto& command : manifests.at(key).permissions.at(id).allow_commands)
      expected[prefix_of(key)].insert(command);
  };
  for (const auto& identifier : capability.permissions) {
    // The last colon is the separator, because a facility key can hold one itself:
    // "core:window:default" splits into "core:window" and "default".
    const auto colon = identifier.rfind(':');
    const std::string key = identifier.substr(0, colon);
    const std::string name = identifier.substr(colon + 1);
    if (name != "default") {
      add_entry(key, name);
      continue;
    }
    reached.insert(key);
    // One level of references is followed, which is enough as long as only core's default group
    // points at other facilities; DefaultGroups checks that the others hold nothing but allow-
    // entries.
    for (const auto& item : manifests.at(key).default_group.permissions)
      if (item.ends_with(":default")) reached.insert(item.substr(0, item.rfind(':')));
  }
  // Runs after all identifiers are read, so each facility is expanded once however often it was
  // reached. Core's own items end in ":default" and are skipped here, their facilities being in
  // the set already.
  for (const auto& key : reached)
    for (const auto& item : manifests.at(key).default_group.permissions)
      if (item.starts_with("allow-")) add_entry(key, item);

  std::map<std::string, std::size_t> want;
  std::size_t want_total = 0;
  for (const auto& [prefix, commands] : expected) {
    want[prefix] = commands.size();
    want_total += commands.size();
  }
  std::map<std::string, std::size_t> got;
  // A missing prefix starts at zero, so the map ends up holding just the prefixes that have a
  // granted command, as `want` does.
  for (const auto& [name, grants] : table_->allowed()) ++got[prefix_of_command(name)];
  // Comparing by prefix shows which facility is off; the total alone would hide one facility's
  // surplus behind another's shortfall.
  EXPECT_EQ(got, want);
  EXPECT_EQ(table_->allowed().size(), want_total);

  // Every facility with commands is reached, and each manifest holds an allow
  // and a deny entry for each of its commands.
  for (const auto& [key, manifest] : manifests) {
    std::set<std::string> commands;
    for (const auto& [id, entry] : manifest.permissions)
      commands.insert(entry.allow_commands.begin(), entry.allow_commands.end());
    // With n distinct commands there must be 2n entries, one allow and one deny for each. Which
    // entry belongs to which command is checked in the next test.
    EXPECT_EQ(manifest.permissions.size(), 2 * commands.size()) << key;
    if (!commands.empty()) {
      EXPECT_TRUE(got.contains(prefix_of(key))) << key;
    }
  }
}

// An entry's identifier is tied to its command by spelling: underscores become hyphens and the
// prefix tells the direction, so "set_focus" belongs to "allow-set-focus" and "deny-set-focus".
TEST_F(ProgramTable, EachCommandHasAnAllowAndADenyEntry) {
  for (const auto& [key, manifest] : table_->manifests()) {
    std::set<std::string> allowed;
    std::set<std::string> denied;
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(id, entry.identifier);
      // None of the optional parts may be set. A platform list in particular would make an entry
      // depend on the system, as the demo table shows with "allow-nowhere".
      EXPECT_FALSE(entry.version || entry.description || entry.scope_allow || entry.scope_deny ||
                   entry.platforms)
          << key << ":" << id;
      std::string word;
      if (entry.allow_commands.size() == 1 && entry.deny_commands.empty()) {
        word = entry.allow_commands.front();
        // The command is recorded before its underscores are replaced, so that the sets compared
        // below hold real command names.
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
    // Equal sets mean that no command can be allowed without also having an entry to deny it, and
    // the other way round.
    EXPECT_EQ(allowed, denied) << key;
    EXPECT_TRUE(manifest.groups.empty()) << key;
    EXPECT_FALSE(manifest.global_scope_schema) << key;
    EXPECT_EQ(manifest.default_group.identifier, "default") << key;
    EXPECT_EQ(manifest.default_group.description, "") << key;
  }

  // The loop above derives each identifier from the entry's own command, so a misspelled command
  // with an identifier to match would get through. These literals pin down a few real names.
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
  // Core's default is every other core facility's default, and nothing else.
  std::set<std::string> core_facilities;
  for (const auto& [key, manifest] : m)
    if (key.starts_with("core:")) core_facilities.insert(key + ":default");
  const auto& core = m.at("core").default_group.permissions;
  EXPECT_EQ(std::set<std::string>(core.begin(), core.end()), core_facilities);
  // The set comparison above ignores repeats; comparing sizes as well makes sure that no facility
  // is listed twice.
  EXPECT_EQ(core.size(), core_facilities.size());
  EXPECT_TRUE(m.at("core").permissions.empty());

  // The others grant their own allow- entries.
  for (const auto& [key, manifest] : m) {
    // Core has no permissions of its own and its group names other facilities' defaults, so the
    // rule for allow- entries does not apply to it.
    if (key == "core") continue;
    for (const auto& id : manifest.default_group.permissions) {
      EXPECT_TRUE(id.starts_with("allow-")) << key << ":" << id;
      EXPECT_TRUE(manifest.permissions.contains(id)) << key << ":" << id;
    }
  }
  EXPECT_EQ(m.at("shell").default_group.permissions, std::vector<std::string>{"allow-open"});
  EXPECT_EQ(m.at("core:webview").default_group.permissions,
            (std::vector<std::string>{"allow-get-all-webviews", "allow-internal-toggle-devtools",
                                      "allow-webview-position", "allow-webview-size"}));
}

// A handful of rows through the real dispatch with no facility registered:
// a granted command gets as far as "not found", a refused one is not allowed.
TEST_F(ProgramTable, SpotRowsThroughTheBridge) {
  // The bridge gets the address that makes a page local and the key that calls have to carry. Each
  // call below carries the same key, so the differences in the answers come from command, window
  // and address.
  Bridge bridge(*settings::Url::parse("https://korvel.tw/"), table_, "Kx0.-:+=^!/*?&<>()[]");
  struct Row {
    std::string command;
    std::string window;
    std::string url;
    std::string expected;
  };
  const std::string local = "https://korvel.tw/";
  const Row rows[] = {
      {"plugin:window|show", "main", local, "Command show not found"},
      {"plugin:window|set_focus", "mini", local, "Command set_focus not found"},
      {"plugin:webview|create_webview_window", "main", local,
       "Command create_webview_window not found"},
      {"plugin:notification|notify", "mini", local, "Command notify not found"},
      {"plugin:shell|open", "main", local, "Command open not found"},
      {"plugin:app|version", "main", local, "Command version not found"},
      {"plugin:window|internal_toggle_maximize", "main", local,
       "Command internal_toggle_maximize not found"},
      // The facility has it; the pages do not get it.
      {"plugin:window|close", "main", local, "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|start_dragging", "mini", local,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:webview|print", "main", local, "Command plugin:webview|print not allowed by ACL"},
      {"plugin:shell|execute", "main", local, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:app|app_hide", "main", local, "Command plugin:app|app_hide not allowed by ACL"},
      // Granted, but not to this page.
      {"plugin:window|show", "other", local, "Command plugin:window|show not allowed by ACL"},
      {"plugin:window|show", "main", "https://example.com/",
       "Command plugin:window|show not allowed by ACL"},
      {"plugin:notification|notify", "main", "http://korvel.tw/",
       "Command plugin:notification|notify not allowed by ACL"},
  };
  for (const auto& row : rows) {
    // A new call is filled in for each row because dispatch takes it by move.
    Call call;
    call.command = row.command;
    call.callback = 1;
    call.error = 2;
    call.url = row.url;
    call.key = "Kx0.-:+=^!/*?&<>()[]";
    call.label = row.window;
    // Stays empty if the resolver is not called, which then differs from each expected text. The
    // comparison follows dispatch directly, so the answer has to arrive before dispatch returns.
    std::optional<std::string> got;
    bridge.dispatch(std::move(call), Resolver([&](Answer answer) {
                      got = answer ? "<success>" : answer.error().get<std::string>();
                    }));
    EXPECT_EQ(got, row.expected) << row.command << " in " << row.window << " from " << row.url;
  }
}

TEST_F(ProgramTable, NamesAreMatchedExactly) {
  // The correct spellings must be granted first; otherwise the refusals below would prove nothing
  // about spelling.
  ASSERT_TRUE(allows("plugin:window|show", "main"));
  ASSERT_TRUE(allows("plugin:notification|notify", "main"));
  // Two rows are easy to mistake for valid names: "set-focus" is how permission identifiers are
  // spelled, not commands, and "plugin:core:window|show" keeps the "core:" that pages leave out.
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
  // The web view is called "main", but the grants' list of web-view patterns is empty, and an
  // empty list matches nothing.
  EXPECT_FALSE(allows("plugin:window|show", "other", kLocal, "main"));
}

// A small table of its own, to reach what the program's table never uses:
// remote contexts, denied commands, further groups, web-view patterns.
std::map<std::string, FacilityManifest> demo_manifests() {
  // Leaves the optional fields unset, so an entry made here applies on any platform unless a list
  // is added afterwards.
  auto entry = [](std::string id, std::vector<std::string> allow, std::vector<std::string> deny) {
    PermissionEntry e;
    e.identifier = std::move(id);
    e.allow_commands = std::move(allow);
    e.deny_commands = std::move(deny);
    return e;
  };
  FacilityManifest demo;
  // A bare item is looked up in the same manifest, as a permission or as a group; the
  // "core:thing:default" below carries a key and so leads to another facility.
  demo.default_group = {"default", "", {"allow-a", "extra"}};
  // The groups refer to each other: expansion must still end.
  demo.groups["extra"] = {"extra", "", {"allow-c", "default", "core:thing:default"}};
  // Gives four commands with two entries each. "d" is in no group and not in the capability, so it
  // stays ungranted and serves as the counterexample.
  for (auto* e : {"a", "b", "c", "d"}) {
    demo.permissions["allow-" + std::string{e}] = entry("allow-" + std::string{e}, {e}, {});
    demo.permissions["deny-" + std::string{e}] = entry("deny-" + std::string{e}, {}, {e});
  }
  auto nowhere = entry("allow-nowhere", {"nowhere"}, {});
  // A platform list that does not include the running system keeps the entry's command out of the
  // table, even though the capability asks for it.
  nowhere.platforms = std::vector<std::string>{"no-such-platform"};
  demo.permissions["allow-nowhere"] = nowhere;
  auto everywhere = entry("allow-everywhere", {"everywhere"}, {});
  // Names each of the three systems, so the entry counts whichever of them the tests run on.
  everywhere.platforms = std::vector<std::string>{"linux", "macOS", "windows"};
  demo.permissions["allow-everywhere"] = everywhere;

  FacilityManifest thing;
  thing.default_group = {"default", "", {"allow-x"}};
  thing.permissions["allow-x"] = entry("allow-x", {"x"}, {});
  // No group or capability mentions this entry: that a facility's default is reached must not
  // bring in the rest of its commands.
  thing.permissions["allow-y"] = entry("allow-y", {"y"}, {});

  return {{"demo", demo}, {"core:thing", thing}};
}

PageCapability demo_capability() {
  PageCapability c;
  c.identifier = "demo";
  // A grant matches when either the window label or the web-view label fits, so "w1" is enough
  // without a web view, and "view-7" without a window.
  c.windows = {"w*"};
  c.webviews = {"view-[0-9]"};
  // Each address gives a grant of its own, so each granted command has two. With remote addresses
  // listed, local pages get nothing from this capability.
  c.remote_urls = {"https://*.example.com/*", "http://127.0.0.1:8000/*"};
  // Asks for "b" to be both allowed and denied: the table keeps it in both lists, and the conflict
  // is settled only when a call is resolved.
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
  // "a" comes from the default group, "c" through "extra", "x" through the other facility's
  // default, "b" and "everywhere" from the capability itself. "b" is listed although it is also
  // denied.
  EXPECT_EQ(allowed, (std::set<std::string>{"plugin:demo|a", "plugin:demo|b", "plugin:demo|c",
                                            "plugin:thing|x", "plugin:demo|everywhere"}));
  std::set<std::string> denied;
  for (const auto& [name, grants] : (*table)->denied()) denied.insert(name);
  EXPECT_EQ(denied, std::set<std::string>{"plugin:demo|b"});
  std::size_t entries = 0;
  for (const auto& [key, manifest] : (*table)->manifests()) entries += manifest.permissions.size();
  // Eight entries for a to d, two with platform lists and two of the other facility. The manifests
  // are kept whole, so "allow-nowhere" is still counted although its command is not granted.
  EXPECT_EQ(entries, 8u + 2u + 2u);
}

TEST(CustomTable, Resolve) {
  auto built = build_permission_table(demo_manifests(), demo_capability());
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto& table = **built;
  // Each of the two addresses fits just one of the capability's remote patterns, so a granted call
  // returns one of the command's two grants.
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
    // A missing list of grants counts as 0, which is how the rows write "no access".
    EXPECT_EQ(answer.grants ? answer.grants->size() : 0u, row.grants)
        << row.command << " window " << row.window << " webview " << row.webview;
  }
}

TEST(CustomTable, DeniedOnlyWhereItsGrantMatchesTheOrigin) {
  // The braces hold window patterns, web-view patterns and context. An empty context is for local
  // pages, one with a pattern for remote pages that fit it.
  CommandGrant local{{"main"}, {}, GrantContext{}};
  CommandGrant remote{{"main"}, {}, GrantContext{"https://*"}};
  // Both grants allow the command, but only the local one is repeated among the denied, so the
  // denial must be weighed per origin and not per name.
  PermissionTable table({}, {{"plugin:demo|a", {local, remote}}}, {{"plugin:demo|a", {local}}},
                        true);
  auto from_remote = table.resolve("plugin:demo|a", "main", "main", RemoteOrigin{"https://x/"});
  ASSERT_TRUE(from_remote.grants.has_value());
  ASSERT_EQ(from_remote.grants->size(), 1u);
  // Of the two allowed grants only the one that fits the origin is handed back, not the whole list
  // stored under the name.
  EXPECT_EQ(from_remote.grants->front().context.remote_pattern, "https://*");
  // The flag repeats the constructor's last argument, and does so for a refused call too, as the
  // local case below shows.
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
  // The rows cover an unknown identifier in a known facility, with and without "allow-", a
  // facility that does not exist, and an identifier without a colon, which can't name a facility
  // at all.
  const std::vector<Row> rows = {
      {"demo:allow-zzz", "unknown permission `demo:allow-zzz`"},
      {"demo:zzz", "unknown permission `demo:zzz`"},
      {"nope:default", "permission `nope:default` names unknown facility `nope`"},
      {"default", "permission `default` names no facility"},
  };
  for (const auto& row : rows) {
    auto capability = demo_capability();
    // The identifier is added to a capability that builds without it, so it can be the only cause
    // of the error.
    capability.permissions.push_back(row.permission);
    auto table = build_permission_table(demo_manifests(), capability);
    ASSERT_FALSE(table.has_value()) << row.permission;
    EXPECT_EQ(table.error(), row.error);
  }

  // An unknown identifier reached only inside a group fails as well.
  auto manifests = demo_manifests();
  // The group is reached from the capability through demo's default group. The item is written
  // bare there, and the error adds the facility's key to it.
  manifests.at("demo").groups.at("extra").permissions.push_back("allow-missing");
  auto table = build_permission_table(manifests, demo_capability());
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error(), "unknown permission `demo:allow-missing`");
}

TEST(CustomTable, LocalCapability) {
  PageCapability capability = demo_capability();
  // With no remote addresses the same capability grants to local pages instead, the reverse of
  // what the Resolve test sees.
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
  // Some bracket rules are easy to miss: a "]" directly after "[" or "[!" is a member of the set,
  // a reversed range such as "[z-a]" matches nothing, and a "[" that is not closed stands for
  // itself. The row with many a's and no b makes the matcher try many splits before it can say no.
  const std::vector<Row> rows = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mai", false},
      {"main", "mainx", false},
      {"main", "main ", false},
      {"迷你", "迷你", true},
      {"迷你", "迷", false},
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
    // The table holds a single grant and no denials, so whether the call is granted is exactly
    // whether the pattern matched.
    const PermissionTable table({}, {{command, {grant}}}, {}, false);
    return table.resolve(command, window, webview, origin).grants.has_value();
  };
  for (const auto& row : rows) {
    const auto& p = row.pattern;
    const auto& t = row.text;
    EXPECT_EQ(granted({{p}, {}, {}}, t, "none", LocalOrigin{}), row.match)
        << "window '" << p << "' vs '" << t << "'";
    // The same pattern is tried in the other list with the window patterns left empty, so the
    // result can come only from the web-view label.
    EXPECT_EQ(granted({{}, {p}, {}}, "none", t, LocalOrigin{}), row.match)
        << "webview '" << p << "' vs '" << t << "'";
    // The window always fits here, leaving the decision to the address. The address is matched as
    // plain text, which is why rows such as "main" work in this place too.
    EXPECT_EQ(granted({{"w"}, {}, GrantContext{p}}, "w", "w", RemoteOrigin{t}), row.match)
        << "address '" << p << "' vs '" << t << "'";
  }
}

}  // namespace
}  // namespace korvel::bridge
