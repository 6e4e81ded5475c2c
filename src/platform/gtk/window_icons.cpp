// The windows' icon list, scaled from the program's icon.
#include "platform/gtk/window_icons.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/tray_pixmaps.hpp"

namespace korvel::gtk {

void set_window_icons(const settings::AppIcon& icon) {
  // Largest first. Copies made at build time are used as they are (their
  // pixels are compiled in); any other size is scaled from the one before,
  // which reads far fewer pixels than going back to the full icon each time.
  static constexpr std::uint32_t kSizes[] = {128, 64, 48, 32, 16};
  GList* list = nullptr;
  if (icon_is_whole(icon) && icon.width == icon.height) {
    std::vector<std::uint8_t> rgba;
    settings::AppIcon from = icon;
    for (std::uint32_t size : kSizes) {
      if (size >= icon.width) continue;
      GBytes* pixels = nullptr;
      if (const auto* copy = settings::copy_at(icon, size)) {
        pixels = g_bytes_new_static(copy->rgba.data(), copy->rgba.size());
        from = settings::AppIcon{size, size, copy->rgba};
      } else {
        rgba = scaled_rgba(from, size);
        pixels = g_bytes_new(rgba.data(), rgba.size());
        from = settings::AppIcon{size, size, rgba};
      }
      const Owned<GBytes, g_bytes_unref> bytes(pixels);
      list = g_list_append(list,
                           gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     static_cast<int>(size), static_cast<int>(size),
                                                     static_cast<int>(size * 4)));
    }
  }
  if (list == nullptr && icon_is_whole(icon)) {
    // An icon that cannot be scaled goes as it is; its pixels are compiled
    // in and outlive every window.
    list = g_list_append(
        list, gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                       static_cast<int>(icon.width), static_cast<int>(icon.height),
                                       static_cast<int>(icon.width * 4), nullptr, nullptr));
  }
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

}  // namespace korvel::gtk
