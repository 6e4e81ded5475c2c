// The macOS opener's command lines: plain data, checked here although they
// only run on a Mac.

#include "platform/cocoa/opener_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facilities/link_opener/link_opener_facility.hpp"

namespace korvel::cocoa {
namespace {

using Argv = std::vector<std::string>;

TEST(MacOpenerCommands, OpenHandsTheAddressToUsrBinOpen) {
  EXPECT_EQ(macos_opener_commands().open, (Argv{"/usr/bin/open", "--"}));
}

TEST(MacOpenerCommands, EveryAcceptedNameOpensItsApplication) {
  struct Row {
    const char* name;
    const char* application;
  };
  const Row rows[] = {
      {"open", "open"},
      {"start", "start"},
      {"xdg-open", "xdg-open"},
      {"gio", "gio"},
      {"gnome-open", "gnome-open"},
      {"kde-open", "kde-open"},
      {"wslview", "wslview"},
      {"firefox", "Firefox"},
      {"chrome", "Google Chrome"},
      {"google chrome", "Google Chrome"},
      {"chromium", "Chromium"},
      {"safari", "Safari"},
  };
  const auto commands = macos_opener_commands();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(commands.with(row.name), (Argv{"/usr/bin/open", "-a", row.application, "--"}));
  }
  // Every name the facility accepts has a row, and nothing else does.
  EXPECT_EQ(std::size(rows), std::size(facilities::kOpenWithPrograms));
  for (const auto name : facilities::kOpenWithPrograms) EXPECT_TRUE(commands.with(name)) << name;
  EXPECT_FALSE(commands.with("Safari"));
  EXPECT_FALSE(commands.with("opera"));
}

}  // namespace
}  // namespace korvel::cocoa
