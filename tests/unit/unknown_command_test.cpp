// Every facility answers a command it does not have with the same text, and
// does nothing else for it: near misses of its own names, other facilities'
// names and commands the permission table refuses anyway.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/facility_call.hpp"
#include "support/program_facilities.hpp"

namespace korvel::test {
namespace {

struct Case {
  std::string prefix;
  std::vector<std::string> commands;
  // Arguments the facility's real command would take.
  bridge::Json args = bridge::Json::object();
};

const Case kCases[] = {
    {"event", {"once"}},
    {"shell",
     {"execute", "spawn", "stdin_write", "kill", "Open", ""},
     {{"path", "https://korvel.tw/"}}},
    {"notification",
     {"show", "permission_state", "batch", "cancel", "", "Notify"},
     {{"options", bridge::Json::object()}}},
    {"path", {"", "sep", "delimiter", "Basename", "resolve_directory "}},
    {"window", {"", "close", "maximize", "start_dragging", "set_title", "Title", "title "}},
    {"webview", {"print", "internal_toggle_devtools", "webview_close", "create_webview", ""}},
    {"app", {"register_listener", "remove_listener", "app_hide", "Name", ""}},
};

class UnknownCommand : public ::testing::TestWithParam<Case> {};

TEST_P(UnknownCommand, IsNotFound) {
  const Case& c = GetParam();
  Desktop desktop;
  const auto facility = program_facility(desktop, c.prefix);
  for (const auto& command : c.commands) {
    EXPECT_EQ(error_of(*facility, command, c.args), "Command " + command + " not found")
        << c.prefix << " '" << command << "'";
  }
  desktop.pool.reset();  // waits for anything the commands started
  EXPECT_EQ(desktop.launcher.calls(), 0);
  EXPECT_EQ(desktop.center.deliveries(), 0);
}

INSTANTIATE_TEST_SUITE_P(Facilities, UnknownCommand, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.prefix; });

TEST(UnknownCommandCases, CoverEveryFacilityTheProgramRegisters) {
  Desktop desktop;
  for (const auto& facility : program_facilities(desktop)) {
    EXPECT_TRUE(
        std::ranges::any_of(kCases, [&](const Case& c) { return c.prefix == facility->prefix(); }))
        << facility->prefix() << " has no row";
  }
}

}  // namespace
}  // namespace korvel::test
