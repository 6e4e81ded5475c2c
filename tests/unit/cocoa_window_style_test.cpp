// AppKit's window style bits chosen from a window's settings.

#include "platform/cocoa/window_style.hpp"

#include <gtest/gtest.h>

namespace korvel::cocoa {
namespace {

// Fills a WindowSettings from each row and compares the mask that window_style makes of it. With
// decorations, the closable, minimizable and resizable settings each control one bit; without them
// only the resizable bit can remain. The maximizable setting changes no bit, so its row still
// expects the full mask.
TEST(CocoaWindowStyle, SettingsGiveStyleBits) {
  struct Row {
    const char* name;
    bool decorations, closable, minimizable, resizable, maximizable;
    StyleMask expected;
  };
  // The mask of a window with everything allowed; the rows below take single bits away from it.
  constexpr StyleMask kAll = kStyleTitled | kStyleClosable | kStyleMiniaturizable | kStyleResizable;
  const Row rows[] = {
      {"the defaults", true, true, true, true, true, kAll},
      {"not closable", true, false, true, true, true, kAll & ~kStyleClosable},
      {"not minimizable", true, true, false, true, true, kAll & ~kStyleMiniaturizable},
      {"not resizable", true, true, true, false, true, kAll & ~kStyleResizable},
      {"not maximizable", true, true, true, true, false, kAll},
      {"a bare title bar", true, false, false, false, false, kStyleTitled},
      // No title bar to hold the buttons, whatever the settings say of them.
      {"undecorated", false, true, true, true, true, kStyleResizable},
      {"undecorated, fixed size", false, true, true, false, true, kStyleBorderless},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, so that no setting carries over from the row before.
    settings::WindowSettings ws;
    ws.decorations = row.decorations;
    ws.closable = row.closable;
    ws.minimizable = row.minimizable;
    ws.resizable = row.resizable;
    ws.maximizable = row.maximizable;
    EXPECT_EQ(window_style(ws), row.expected);
  }
}

}  // namespace
}  // namespace korvel::cocoa
