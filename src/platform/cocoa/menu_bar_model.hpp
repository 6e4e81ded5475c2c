#pragma once
// The standard application menu bar, as data: the backend builds NSMenus
// from it, and every action is one of the system's standard ones, sent
// along the responder chain.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::cocoa {

enum Modifier : std::uint8_t { kCommand = 1, kOption = 2, kControl = 4, kShift = 8 };

struct MenuBarItem {
  std::string title;   // empty: a separator
  std::string action;  // the selector's name, such as "terminate:"; empty for a submenu
  std::string key;     // the key equivalent, empty for none
  std::uint8_t modifiers = 0;
  bool services = false;  // the system fills this submenu
  bool is_separator() const { return title.empty(); }
};

// Which menu the system treats in its own way.
enum class MenuRole { Application, Plain, Window, Help };

struct MenuBarMenu {
  std::string title;
  MenuRole role = MenuRole::Plain;
  std::vector<MenuBarItem> items;
};

std::vector<MenuBarMenu> standard_menu_bar(std::string_view product_name);

}  // namespace korvel::cocoa
