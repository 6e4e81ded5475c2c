#include "platform/gtk/tray_pixmaps.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

namespace korvel::gtk {
namespace {

// Hosts draw the icon at panel size; small copies spare them scaling 512 px.
constexpr std::uint32_t kSmallIconSizes[] = {22, 32, 64};

// Averages each destination pixel's box of source pixels, weighting colours
// by alpha so transparent pixels do not darken the edges.
std::vector<std::uint8_t> box_scale(const settings::AppIcon& icon, std::uint32_t size) {
  std::vector<std::uint8_t> out(std::size_t{size} * size * 4);
  const std::size_t w = icon.width;
  const std::size_t h = icon.height;
  for (std::size_t dy = 0; dy < size; ++dy) {
    const std::size_t y0 = dy * h / size;
    const std::size_t y1 = std::max(y0 + 1, (dy + 1) * h / size);
    for (std::size_t dx = 0; dx < size; ++dx) {
      const std::size_t x0 = dx * w / size;
      const std::size_t x1 = std::max(x0 + 1, (dx + 1) * w / size);
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x) {
          const std::uint8_t* p = &icon.rgba[(y * w + x) * 4];
          r += std::uint64_t{p[0]} * p[3];
          g += std::uint64_t{p[1]} * p[3];
          b += std::uint64_t{p[2]} * p[3];
          a += p[3];
        }
      }
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      std::uint8_t* q = &out[(dy * size + dx) * 4];
      if (a != 0) {
        q[0] = static_cast<std::uint8_t>((r + a / 2) / a);
        q[1] = static_cast<std::uint8_t>((g + a / 2) / a);
        q[2] = static_cast<std::uint8_t>((b + a / 2) / a);
      }
      q[3] = static_cast<std::uint8_t>((a + count / 2) / count);
    }
  }
  return out;
}

Pixmap to_argb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  Pixmap out{width, height, std::vector<std::uint8_t>(rgba.size())};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out.argb[i] = rgba[i + 3];
    out.argb[i + 1] = rgba[i];
    out.argb[i + 2] = rgba[i + 1];
    out.argb[i + 3] = rgba[i + 2];
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> scaled_rgba(const settings::AppIcon& icon, std::uint32_t size) {
  return box_scale(icon, size);
}

bool icon_is_whole(const settings::AppIcon& icon) {
  // The bound keeps sizes within the protocol's int32 and the bus's message limit.
  if (icon.width == 0 || icon.height == 0 || icon.width > 2048 || icon.height > 2048) return false;
  return icon.rgba.size() == std::size_t{icon.width} * icon.height * 4;
}

std::vector<Pixmap> tray_pixmaps(const settings::AppIcon& icon) {
  std::vector<Pixmap> out;
  if (icon.width == icon.height) {
    for (std::uint32_t size : kSmallIconSizes) {
      if (size >= icon.width) continue;
      out.push_back(to_argb(size, size, box_scale(icon, size)));
    }
  }
  out.push_back(to_argb(icon.width, icon.height, icon.rgba));
  return out;
}

}  // namespace korvel::gtk
