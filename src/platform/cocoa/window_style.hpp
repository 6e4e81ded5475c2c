#pragma once
// Which of AppKit's window style bits a window's settings give. Plain C++,
// so the choice is tested on Linux; the bits are AppKit's NSWindowStyleMask
// values, which cocoa_window.mm checks against AppKit's own.

#include "settings/settings.hpp"

namespace korvel::cocoa {

// NSWindowStyleMask is an NSUInteger: unsigned long on 64-bit macOS.
using StyleMask = unsigned long;

inline constexpr StyleMask kStyleBorderless = 0;
inline constexpr StyleMask kStyleTitled = 1UL << 0;
inline constexpr StyleMask kStyleClosable = 1UL << 1;
inline constexpr StyleMask kStyleMiniaturizable = 1UL << 2;
inline constexpr StyleMask kStyleResizable = 1UL << 3;

// The close and minimise buttons sit in the title bar, so a window without
// decorations has neither; whether it resizes is its own setting.
// `maximizable` has no bit in AppKit's style mask: the window keeps it.
StyleMask window_style(const settings::WindowSettings& ws);

}  // namespace korvel::cocoa
