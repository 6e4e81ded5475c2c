// The tray menu's dbusmenu answers, without a bus.

#include "platform/gtk/dbusmenu_model.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::gtk {
namespace {

using Model = DbusMenuModel;
using Props = Model::Properties;
using Ids = std::vector<std::int32_t>;
using Names = std::vector<std::string>;
using Chosen = std::vector<std::string>;

// Ids follow the order here, counted from 1, with 0 for the root: "open" is 1, "mini" 2 and "quit"
// 3. The tables below rely on this, so a new or moved entry changes what they expect.
const std::vector<platform::MenuItemSpec> kMenu = {{"open", "開啟主視窗", true, ""},
                                                   {"mini", "迷你看盤視窗", true, "Ctrl+M"},
                                                   {"quit", "結束", true, ""}};

// "0(1,2,3)": each entry's id, its children in brackets.
std::string shape(const Model::Node& node) {
  // An entry whose children were cut off by the depth looks the same as one that has none: both
  // are the bare id.
  std::string out = std::to_string(node.id);
  if (node.children.empty()) return out;
  out += '(';
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) out += ',';
    out += shape(node.children[i]);
  }
  return out + ')';
}

// Any negative depth means no limit, 0 gives the entry alone, and a depth beyond the tree's is
// harmless. A parent that is not in the menu is refused with an error naming its id.
TEST(DbusMenuModel, LayoutFollowsParentAndDepth) {
  struct Case {
    std::int32_t parent;
    std::int32_t depth;
    const char* shape;  // nullptr: refused
  };
  const Case cases[] = {
      {0, -1, "0(1,2,3)"}, {0, -7, "0(1,2,3)"}, {0, 0, "0"}, {0, 1, "0(1,2,3)"},
      {0, 5, "0(1,2,3)"},  {2, -1, "2"},        {3, 0, "3"}, {4, -1, nullptr},
      {-1, -1, nullptr},   {1000, 0, nullptr},
  };
  const Model model(kMenu);
  for (const auto& c : cases) {
    const auto node = model.layout(c.parent, c.depth, {});
    if (c.shape == nullptr) {
      ASSERT_FALSE(node) << c.parent;
      EXPECT_EQ(node.error(), "no menu item with id " + std::to_string(c.parent));
      continue;
    }
    ASSERT_TRUE(node) << c.parent << " " << c.depth;
    EXPECT_EQ(shape(*node), c.shape) << c.parent << " " << c.depth;
  }
}

// One filter goes down the whole tree. The root has no label and the items have no
// "children-display", so each shows just the one of the two names it has.
TEST(DbusMenuModel, LayoutCarriesTheFilteredPropertiesOfEveryEntry) {
  const Model model(kMenu);
  const auto root = model.layout(0, -1, Names{"label", "children-display"});
  ASSERT_TRUE(root);
  EXPECT_EQ(root->properties, (Props{{"children-display", std::string("submenu")}}));
  ASSERT_EQ(root->children.size(), 3u);
  EXPECT_EQ(root->children[2].properties, (Props{{"label", std::string("結束")}}));
}

TEST(DbusMenuModel, PropertiesAreFilteredByName) {
  struct Case {
    std::vector<platform::MenuItemSpec> menu;
    std::int32_t id;
    Names names;
    Props want;
  };
  const Props standard = {{"type", std::string("standard")},
                          {"label", std::string("迷你看盤視窗")},
                          {"enabled", true},
                          {"visible", true}};
  // An empty list of names asks for all properties, and names an entry lacks are left out without
  // an error. The root of an empty menu has no "children-display". The shortcut given for "mini"
  // is not offered as a property. Labels come with underscores doubled, since dbusmenu reads a
  // single one as the mark of an access key.
  const Case cases[] = {
      {kMenu, 0, {}, {{"children-display", std::string("submenu")}}},
      {kMenu, 0, {"label"}, {}},
      {{}, 0, {}, {}},
      {kMenu, 2, {}, standard},
      {kMenu, 2, {"visible", "label"}, {{"label", std::string("迷你看盤視窗")}, {"visible", true}}},
      {kMenu, 2, {"shortcut", "icon-name", "toggle-type", "children-display"}, {}},
      {{{"a", "snake_case", false, ""}},
       1,
       {"label", "enabled"},
       {{"label", std::string("snake__case")}, {"enabled", false}}},
  };
  for (const auto& c : cases) {
    const Model model(c.menu);
    EXPECT_EQ(model.properties(c.id, c.names), c.want) << c.id;
  }
}

// No ids at all means every entry, the root included. Otherwise the answer keeps the order asked
// for and repeats duplicates, so 3, 0, 3 comes back as it is, while unknown ids are left out.
TEST(DbusMenuModel, GroupPropertiesSkipUnknownIds) {
  struct Case {
    Ids ids;
    Ids want;
  };
  const Case cases[] = {
      {{}, {0, 1, 2, 3}},
      {{1, 3, 42}, {1, 3}},
      {{42, -1}, {}},
      {{3, 0, 3}, {3, 0, 3}},
  };
  const Model model(kMenu);
  for (const auto& c : cases) {
    const auto group = model.group_properties(c.ids, Names{"label"});
    Ids got;
    for (const auto& [id, props] : group) {
      got.push_back(id);
      // The root has no label, so it is listed with an empty set of properties rather than
      // dropped.
      EXPECT_EQ(props, model.properties(id, Names{"label"})) << id;
    }
    EXPECT_EQ(got, c.want);
  }
}

// Unlike the filtered lists above, asking for one property reports what is missing, whether the
// entry or the property. An empty name is an unknown property here and does not stand for all of
// them, so that message ends in a space.
TEST(DbusMenuModel, SinglePropertiesOrWhyNot) {
  struct Case {
    std::int32_t id;
    const char* name;
    std::optional<Model::Value> value;
    const char* error;
  };
  const Case cases[] = {
      {1, "label", std::string("開啟主視窗"), ""},
      {3, "enabled", true, ""},
      {0, "children-display", std::string("submenu"), ""},
      {1, "shortcut", std::nullopt, "menu item 1 has no property shortcut"},
      {1, "", std::nullopt, "menu item 1 has no property "},
      {9, "label", std::nullopt, "no menu item with id 9"},
      {-1, "label", std::nullopt, "no menu item with id -1"},
  };
  const Model model(kMenu);
  for (const auto& c : cases) {
    const auto got = model.property(c.id, c.name);
    if (c.value) {
      ASSERT_TRUE(got) << c.id << " " << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.value) << c.id << " " << c.name;
    } else {
      ASSERT_FALSE(got) << c.id << " " << c.name;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// A known id is enough for an event to be accepted; what it chooses is a separate matter.
// Hovering, a click on the root and a click on a disabled item all succeed with nothing chosen,
// while an unknown id is an error.
TEST(DbusMenuModel, OnlyClicksOnEnabledItemsChooseThem) {
  struct Case {
    std::int32_t id;
    const char* event;
    Chosen chosen;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {1, "clicked", {"open"}, nullptr},
      {2, "clicked", {"mini"}, nullptr},
      {3, "clicked", {"quit"}, nullptr},
      {4, "clicked", {}, nullptr},  // disabled
      {1, "hovered", {}, nullptr},
      {0, "opened", {}, nullptr},
      {0, "clicked", {}, nullptr},
      {2, "closed", {}, nullptr},
      {5, "clicked", {}, "no menu item with id 5"},
      {-1, "clicked", {}, "no menu item with id -1"},
  };
  // A copy, as the other tests count on three entries; the disabled item added to it gets id 4.
  auto menu = kMenu;
  menu.push_back({"off", "停用", false, ""});
  const Model model(menu);
  for (const auto& c : cases) {
    // The model returns the names of the chosen items and leaves acting on them to its caller.
    const auto got = model.event(c.id, c.event);
    if (c.error != nullptr) {
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.id << " " << c.event;
    EXPECT_EQ(*got, c.chosen) << c.id << " " << c.event;
  }
}

// A group is refused only when it has events and none of them has a known id. One known id is
// enough, even without a click: "opened" on the root lets the group pass, with -4 reported as
// unknown. An empty group passes too, and an item clicked twice is chosen twice.
TEST(DbusMenuModel, EventGroupsChooseInOrderAndReportUnknownIds) {
  struct Case {
    std::vector<Model::Event> events;
    Chosen chosen;
    Ids unknown;
    bool refused;
  };
  const Case cases[] = {
      {{}, {}, {}, false},
      {{{2, "clicked"}, {9, "clicked"}, {3, "hovered"}}, {"mini"}, {9}, false},
      {{{3, "clicked"}, {1, "clicked"}, {3, "clicked"}}, {"quit", "open", "quit"}, {}, false},
      {{{0, "opened"}, {-4, "clicked"}}, {}, {-4}, false},
      {{{7, "clicked"}, {8, "clicked"}}, {}, {}, true},
  };
  const Model model(kMenu);
  // Counted by index, so that a failure can name its case.
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const auto got = model.event_group(c.events);
    if (c.refused) {
      ASSERT_FALSE(got) << k;
      EXPECT_EQ(got.error(), "no event names a menu item");
      continue;
    }
    ASSERT_TRUE(got) << k << ": " << got.error();
    EXPECT_EQ(got->chosen, c.chosen) << k;
    EXPECT_EQ(got->unknown, c.unknown) << k;
  }
}

// The answer is the same "no update needed" for the root and for plain items, but an unknown id is
// still an error.
TEST(DbusMenuModel, AboutToShowNeverAsksForAnUpdate) {
  const Model model(kMenu);
  for (std::int32_t id : {0, 1, 3}) {
    const auto got = model.about_to_show(id);
    ASSERT_TRUE(got) << id;
    EXPECT_FALSE(*got) << id;
  }
  for (std::int32_t id : {4, -1}) {
    const auto got = model.about_to_show(id);
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error(), "no menu item with id " + std::to_string(id));
  }

  // Groups follow the rule of the event groups: 0, 1, 8 passes and reports 8, the empty list
  // passes, and 8, -2 is refused because neither is in the menu.
  struct Case {
    Ids ids;
    Ids unknown;
    bool refused;
  };
  const Case cases[] = {
      {{}, {}, false}, {{0, 1, 8}, {8}, false}, {{3}, {}, false}, {{8, -2}, {}, true}};
  for (const auto& c : cases) {
    const auto got = model.about_to_show_group(c.ids);
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), "no id names a menu item");
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->needed.empty());
    EXPECT_EQ(got->unknown, c.unknown);
  }
}

// The calls are asserted to succeed, so an unchanged revision cannot be put down to their having
// been refused.
TEST(DbusMenuModel, TheLayoutKeepsItsOneRevision) {
  const Model model(kMenu);
  EXPECT_EQ(model.revision(), 1u);
  ASSERT_TRUE(model.event(3, "clicked"));
  ASSERT_TRUE(model.about_to_show(0));
  EXPECT_EQ(model.revision(), 1u);
}

// Each underscore is doubled by itself, also in a run: "__x_" has two before the x and one after,
// which become four and two. Text outside ASCII passes through unchanged.
TEST(DbusMenuLabel, DoublesUnderscoresOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"_", "__"}, {"snake_case", "snake__case"}, {"__x_", "____x__"}, {"結束", "結束"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(menu_label(text), want) << text;
}

}  // namespace
}  // namespace korvel::gtk
