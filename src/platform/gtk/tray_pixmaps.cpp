// The tray icon's pixels, scaled and in the StatusNotifierItem's byte order.
#include "platform/gtk/tray_pixmaps.hpp"

#include <cstddef>
#include <span>

#include "support/icon_scale.hpp"

namespace korvel::gtk {
namespace {

// Hosts draw the icon at panel size; small copies spare them scaling 512 px.
constexpr std::uint32_t kSmallIconSizes[] = {22, 32, 64};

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
  return support::scale_rgba(icon.width, icon.height, icon.rgba, size);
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
      if (const auto* copy = settings::copy_at(icon, size)) {
        out.push_back(to_argb(size, size, copy->rgba));
      } else {
        out.push_back(to_argb(size, size, scaled_rgba(icon, size)));
      }
    }
  }
  out.push_back(to_argb(icon.width, icon.height, icon.rgba));
  return out;
}

}  // namespace korvel::gtk
