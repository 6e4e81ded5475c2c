#pragma once
// The tray icon's pixels as a StatusNotifierItem exports them: ARGB32 in
// network byte order, that is A, R, G, B bytes a pixel, rows top to bottom.

#include <cstdint>
#include <vector>

#include "settings/settings.hpp"

namespace korvel::gtk {

struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> argb;
};

// Whether the icon's pixels match its size, and the size is one a tray
// can carry.
bool icon_is_whole(const settings::AppIcon& icon);

// The icon scaled to size x size, RGBA like the icon; a whole icon is assumed.
std::vector<std::uint8_t> scaled_rgba(const settings::AppIcon& icon, std::uint32_t size);

// Copies of a square icon at the small panel sizes below its own, smallest
// first, then the icon at its own size; a whole icon is assumed.
std::vector<Pixmap> tray_pixmaps(const settings::AppIcon& icon);

}  // namespace korvel::gtk
