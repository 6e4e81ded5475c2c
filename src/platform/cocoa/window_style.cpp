/*
 * Adds up a window's style bits from its settings: decorated, closable and resizable but not
 * minimizable gives 1 | 2 | 8 = 11.
 */
#include "platform/cocoa/window_style.hpp"

namespace korvel::cocoa {

StyleMask window_style(const settings::WindowSettings& ws) {
  StyleMask style = kStyleBorderless;
  if (ws.decorations) {
    style |= kStyleTitled;
    if (ws.closable) style |= kStyleClosable;
    if (ws.minimizable) style |= kStyleMiniaturizable;
  }
  if (ws.resizable) style |= kStyleResizable;
  return style;
}

}  // namespace korvel::cocoa
