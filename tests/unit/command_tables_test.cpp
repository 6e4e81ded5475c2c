// The three places that name the pages' commands agree: the calls in the
// page scripts compiled into the program, the facilities' command tables and
// the permission table. Where they differ on purpose, the difference is
// written below with its reason, and an entry that no longer differs fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/channel.hpp"
#include "bridge/permissions.hpp"
#include "embedded.hpp"
#include "support/program_facilities.hpp"

namespace korvel::test {
namespace {

using Names = std::set<std::string, std::less<>>;

struct Known {
  std::string_view name;  // "plugin:prefix|command", or "plugin:prefix|*" for all of a prefix
  std::string_view reason;
};

constexpr std::string_view kAppGroup =
    "in the app default group; the app facility keeps no listeners";
constexpr std::string_view kNotificationGroup =
    "in the notification default group; the facility has notify and the permission pair only";

// Granted by the permission table, in no facility's table: the pages get
// "Command <name> not found".
constexpr Known kGrantedNotBuilt[] = {
    {"plugin:image|*", "granted with the core default group; the program builds no image facility"},
    {"plugin:menu|*", "granted with the core default group; the program builds no menu facility"},
    {"plugin:resources|*",
     "granted with the core default group; the program builds no resources facility"},
    {"plugin:tray|*",
     "granted with the core default group; the tray is the program's own, pages have no tray "
     "facility"},
    {"plugin:webview|internal_toggle_devtools",
     "in the webview default group; the program builds no developer tools into its pages"},
    {"plugin:app|register_listener", kAppGroup},
    {"plugin:app|remove_listener", kAppGroup},
    {"plugin:notification|batch", kNotificationGroup},
    {"plugin:notification|cancel", kNotificationGroup},
    {"plugin:notification|check_permissions", kNotificationGroup},
    {"plugin:notification|create_channel", kNotificationGroup},
    {"plugin:notification|delete_channel", kNotificationGroup},
    {"plugin:notification|get_active", kNotificationGroup},
    {"plugin:notification|get_pending", kNotificationGroup},
    {"plugin:notification|list_channels", kNotificationGroup},
    {"plugin:notification|permission_state", kNotificationGroup},
    {"plugin:notification|register_action_types", kNotificationGroup},
    {"plugin:notification|register_listener", kNotificationGroup},
    {"plugin:notification|remove_active", kNotificationGroup},
    {"plugin:notification|show", kNotificationGroup},
};

// Called by a page script and refused by the permission table on purpose.
constexpr Known kRefusedCalls[] = {
    {"plugin:window|start_dragging",
     "window.js asks to move the window when a drag region is pressed; pages may not move "
     "windows, and the double click's internal_toggle_maximize still works"},
    {"plugin:webview|print", "window.print() asks for it; pages may not print"},
};

// Called by a page script and answered by the bridge itself, which lets it
// through without the permission table.
constexpr Known kBridgeCalls[] = {
    {bridge::kChannelFetchCommand, "fetches a message the program held back for the page"},
};

std::string full_name(std::string_view prefix, std::string_view command) {
  return "plugin:" + std::string(prefix) + "|" + std::string(command);
}

bool matches(const Known& known, std::string_view name) {
  if (known.name.ends_with("|*"))
    return name.starts_with(known.name.substr(0, known.name.size() - 1));
  return name == known.name;
}

template <std::size_t N>
const Known* find(const Known (&table)[N], std::string_view name) {
  const auto it = std::ranges::find_if(table, [&](const Known& k) { return matches(k, name); });
  return it == std::end(table) ? nullptr : it;
}

// Every "plugin:prefix|command" named in a page script compiled into the
// program, and how many scripts were read.
std::pair<Names, std::size_t> script_calls() {
  static const std::regex kCall(R"(plugin:[A-Za-z0-9_]+\|[A-Za-z0-9_]+)");
  Names calls;
  std::size_t scripts = 0;
  auto read = [&](std::string_view name, std::string_view text) {
    if (!name.ends_with(".js")) return;
    ++scripts;
    for (std::cregex_iterator it(text.data(), text.data() + text.size(), kCall), end; it != end;
         ++it)
      calls.insert(it->str());
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (read(kEmbeddedNames[I], embedded(ResourceName(kEmbeddedNames[I].data()))), ...);
  }(std::make_index_sequence<kEmbeddedNames.size()>());
  return {calls, scripts};
}

// Every command of every facility the program registers, by full name.
Names facility_commands() {
  Names names;
  Desktop desktop;
  for (const auto& facility : program_facilities(desktop)) {
    for (auto command : facility->command_names())
      names.insert(full_name(facility->prefix(), command));
  }
  return names;
}

Names granted_commands() {
  Names names;
  const auto table = bridge::build_permission_table();
  for (const auto& [name, grants] : table->allowed()) names.insert(name);
  return names;
}

class CommandTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::tie(calls_, scripts_) = script_calls();
    facilities_ = facility_commands();
    granted_ = granted_commands();
  }
  static inline Names calls_;
  static inline std::size_t scripts_ = 0;
  static inline Names facilities_;
  static inline Names granted_;
};

TEST_F(CommandTables, AllThreeAreRead) {
  // The bridge's four scripts and the facilities' six.
  EXPECT_GE(scripts_, 10u);
  EXPECT_TRUE(calls_.contains("plugin:notification|notify"));
  EXPECT_TRUE(facilities_.contains("plugin:shell|open"));
  EXPECT_TRUE(granted_.contains("plugin:window|show"));
}

TEST_F(CommandTables, EveryScriptCallIsAFacilityCommandThatIsGranted) {
  for (const auto& call : calls_) {
    if (find(kBridgeCalls, call)) continue;
    if (find(kRefusedCalls, call)) continue;
    EXPECT_TRUE(facilities_.contains(call))
        << call << " is called by a page script but no facility has it";
    EXPECT_TRUE(granted_.contains(call)) << call << " is called by a page script but not granted";
  }
}

TEST_F(CommandTables, EveryGrantedCommandIsAFacilityCommand) {
  for (const auto& name : granted_) {
    if (find(kGrantedNotBuilt, name)) {
      EXPECT_FALSE(facilities_.contains(name))
          << name << " is built now: take it out of kGrantedNotBuilt";
      continue;
    }
    EXPECT_TRUE(facilities_.contains(name)) << name << " is granted but no facility has it";
  }
}

TEST_F(CommandTables, EveryFacilityCommandIsGranted) {
  for (const auto& name : facilities_)
    EXPECT_TRUE(granted_.contains(name)) << name << " is a facility command that no page may call";
}

TEST_F(CommandTables, KnownDifferencesStillDiffer) {
  for (const auto& known : kGrantedNotBuilt) {
    EXPECT_TRUE(std::ranges::any_of(granted_, [&](const auto& n) { return matches(known, n); }))
        << known.name << " is no longer granted: take it out of kGrantedNotBuilt";
  }
  for (const auto& known : kRefusedCalls) {
    const std::string name(known.name);
    EXPECT_TRUE(calls_.contains(name))
        << name << " is no longer called: take it out of kRefusedCalls";
    EXPECT_FALSE(granted_.contains(name))
        << name << " is granted now: take it out of kRefusedCalls";
    EXPECT_FALSE(facilities_.contains(name)) << name << " is a facility command now";
  }
  for (const auto& known : kBridgeCalls) {
    const std::string name(known.name);
    EXPECT_TRUE(calls_.contains(name))
        << name << " is no longer called: take it out of kBridgeCalls";
    EXPECT_FALSE(granted_.contains(name)) << name;
  }
}

}  // namespace
}  // namespace korvel::test
