// The macOS application menu bar's model.

#include "platform/cocoa/menu_bar_model.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace korvel::cocoa {
namespace {

// "title|action" per item, "-" for a separator, "Services" for that submenu.
std::vector<std::string> outline(const MenuBarMenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    // Separators and the Services submenu are picked out first, because the last branch would
    // print them as a title and an action like any ordinary item.
    if (item.is_separator()) out.push_back("-");
    else if (item.services) out.push_back("Services");
    else out.push_back(item.title + "|" + item.action);
  }
  return out;
}

TEST(CocoaMenuBar, MenusInOrderWithTheirItems) {
  using V = std::vector<std::string>;
  // The order of the menus and of their items is part of what is checked. Help is expected to be
  // there with no items of its own.
  const std::pair<const char*, V> expected[] = {
      {"Korvel",
       {"About Korvel|orderFrontStandardAboutPanel:", "-", "Services", "-",
        "Hide Korvel|hide:", "Hide Others|hideOtherApplications:", "-", "Quit Korvel|terminate:"}},
      {"File", {"Close Window|performClose:"}},
      {"Edit",
       {"Undo|undo:", "Redo|redo:", "-",
        "Cut|cut:", "Copy|copy:", "Paste|paste:", "Select All|selectAll:"}},
      {"View", {"Enter Full Screen|toggleFullScreen:"}},
      {"Window",
       {"Minimize|performMiniaturize:", "Zoom|performZoom:", "-", "Close Window|performClose:"}},
      {"Help", {}},
  };
  const auto bar = standard_menu_bar("Korvel");
  // Stops the test on a differing count, since the loop uses one index for both lists.
  ASSERT_EQ(bar.size(), std::size(expected));
  for (std::size_t i = 0; i < bar.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(bar[i].title, expected[i].first);
    EXPECT_EQ(outline(bar[i]), expected[i].second);
  }
}

TEST(CocoaMenuBar, TheSystemKnowsTheApplicationWindowAndHelpMenus) {
  // A second name shows that the titles are built from the argument and not from a fixed string.
  const auto bar = standard_menu_bar("Other Name");
  EXPECT_EQ(bar.front().title, "Other Name");
  EXPECT_EQ(bar.front().role, MenuRole::Application);
  EXPECT_EQ(bar.front().items.front().title, "About Other Name");
  EXPECT_EQ(bar.front().items.back().title, "Quit Other Name");
  int windows = 0, helps = 0;
  for (const auto& menu : bar) {
    // Each comparison adds 0 or 1, so the sums count the menus with that role, and a role given
    // twice fails as surely as one left out.
    windows += menu.role == MenuRole::Window;
    helps += menu.role == MenuRole::Help;
  }
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(helps, 1);
  // Positions count from zero in the order the test above expects: application 0, File 1, Edit 2,
  // View 3, Window 4, Help 5.
  EXPECT_EQ(bar[4].role, MenuRole::Window);
  EXPECT_EQ(bar[5].role, MenuRole::Help);
}

TEST(CocoaMenuBar, NoShortcutIsTakenTwiceAndEveryItemActs) {
  std::set<std::pair<std::string, int>> seen;
  for (const auto& menu : standard_menu_bar("Korvel")) {
    for (const auto& item : menu.items) {
      SCOPED_TRACE(item.title);
      // Separators are exempt from the check below, which wants either an action or the Services
      // submenu, but not both.
      if (item.is_separator()) continue;
      // A selector name with an argument, or the system's own submenu.
      EXPECT_TRUE(item.services != (!item.action.empty() && item.action.back() == ':'));
      // An item without a key must not carry modifiers either, and stays out of the count of
      // shortcuts.
      if (item.key.empty()) {
        EXPECT_EQ(item.modifiers, 0);
        continue;
      }
      EXPECT_TRUE(item.modifiers & kCommand);
      // A shortcut is the key together with its modifiers, so one key may serve twice under
      // different modifiers. The insertion reports false when the pair is already there.
      EXPECT_TRUE(seen.insert({item.key, item.modifiers}).second) << item.key;
    }
  }
  EXPECT_EQ(seen.size(), 12u);
}

}  // namespace
}  // namespace korvel::cocoa
