/*
 * Lays out the whole menu bar as plain data, menus and items in the order they are listed. The
 * product name goes into the application menu's title and its About, Hide and Quit items; the
 * other titles are fixed.
 */
#include "platform/cocoa/menu_bar_model.hpp"

namespace korvel::cocoa {

std::vector<MenuBarMenu> standard_menu_bar(std::string_view product_name) {
  const std::string name(product_name);
  // All defaults: the empty title is what is_separator() tests.
  const MenuBarItem separator{};
  // Item fields run title, action, key, modifiers, services. Modifiers are or-ed bits, so kCommand
  // | kShift is 1 | 8 = 9; being constants, they fit the narrower field without a cast.
  return {
      {name,
       MenuRole::Application,
       {
           // The panel shows the name and version from the bundle's Info.plist.
           {"About " + name, "orderFrontStandardAboutPanel:", "", 0},
           separator,
           {"Services", "", "", 0, true},
           separator,
           {"Hide " + name, "hide:", "h", kCommand},
           {"Hide Others", "hideOtherApplications:", "h", kCommand | kOption},
           separator,
           {"Quit " + name, "terminate:", "q", kCommand},
       }},
      {"File", MenuRole::Plain, {{"Close Window", "performClose:", "w", kCommand}}},
      {"Edit",
       MenuRole::Plain,
       {
           {"Undo", "undo:", "z", kCommand},
           {"Redo", "redo:", "z", kCommand | kShift},
           separator,
           {"Cut", "cut:", "x", kCommand},
           {"Copy", "copy:", "c", kCommand},
           {"Paste", "paste:", "v", kCommand},
           {"Select All", "selectAll:", "a", kCommand},
       }},
      {"View",
       MenuRole::Plain,
       {{"Enter Full Screen", "toggleFullScreen:", "f", kCommand | kControl}}},
      {"Window",
       MenuRole::Window,
       {
           {"Minimize", "performMiniaturize:", "m", kCommand},
           {"Zoom", "performZoom:", "", 0},
           separator,
           // File's Close Window carries the shortcut.
           {"Close Window", "performClose:", "", 0},
       }},
      {"Help", MenuRole::Help, {}},
  };
}

}  // namespace korvel::cocoa
