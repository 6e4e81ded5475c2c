// Windows, monitors and the pointer as GTK and GDK report them.
#include "platform/gtk/window_state.hpp"

#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>

#include "platform/gtk/appearance.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {
namespace {

// GTK measures in logical pixels; the seam answers in physical ones.
platform::PhysicalSize physical_size(int width, int height, int scale) {
  // The clamp comes before the cast because a negative int turned unsigned would become a huge
  // size: a width of -1 gives 0, while 800 at scale 2 gives 1600.
  return {static_cast<std::uint32_t>(std::max(0, width) * scale),
          static_cast<std::uint32_t>(std::max(0, height) * scale)};
}

// Unlike sizes, positions keep their sign, since a point can lie left of or above the origin: -100
// at scale 2 becomes -200.
platform::PhysicalPosition physical_position(int x, int y, int scale) {
  return {x * scale, y * scale};
}

// Wayland lets no client keep itself above the others; GTK drops the request.
bool keeps_above_allowed(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget))) return false;
#endif
  (void)widget;
  return true;
}

// What the window manager keeps. GDK notes the request (and under Wayland
// never has it), but on X11 not the window manager's later change, as when
// the user turns it off from the window's menu: a mapped X11 window's
// _NET_WM_STATE is read for it.
bool kept_above(GdkWindow* gdk, GdkWindowState flags) {
  const bool requested = (flags & GDK_WINDOW_STATE_ABOVE) != 0;
#ifdef GDK_WINDOWING_X11
  if (!GDK_IS_X11_WINDOW(gdk) || !gdk_window_is_visible(gdk)) return requested;
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                        &length, &data))
    return false;
  // GDK gives an X11 ATOM list as GdkAtoms.
  const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
  const GMemPtr<guchar> held(data);
  const auto* atoms = reinterpret_cast<const GdkAtom*>(held.get());
  const auto* end = atoms + length / static_cast<gint>(sizeof(GdkAtom));
  return std::find(atoms, end, above) != end;
#else
  (void)gdk;
  return requested;
#endif
}

}  // namespace

platform::WindowState window_state(GtkWindow* window, const WindowTraits& traits) {
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = gtk_widget_get_scale_factor(widget);
  platform::WindowState s;
  s.scale_factor = scale;
  const char* title = gtk_window_get_title(window);
  s.title = title ? title : "";

  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  s.inner_size = physical_size(width, height, scale);
  s.outer_size = s.inner_size;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    s.inner_position = physical_position(x, y, scale);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    // Until the window manager has framed the window, GDK answers a
    // placeholder smaller than the window: the window is its own frame then.
    if (frame.width >= gdk_window_get_width(gdk) && frame.height >= gdk_window_get_height(gdk)) {
      s.outer_position = physical_position(frame.x, frame.y, scale);
      s.outer_size = physical_size(frame.width, frame.height, scale);
    } else {
      s.outer_position = s.inner_position;
    }
    const GdkWindowState flags = gdk_window_get_state(gdk);
    s.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    s.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.always_on_top = kept_above(gdk, flags);
  } else {
    // Not realized yet: where GTK will ask for it to be placed.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    s.inner_position = s.outer_position = physical_position(x, y, scale);
    s.always_on_top = traits.always_on_top && keeps_above_allowed(widget);
  }
  s.maximized = gtk_window_is_maximized(window);
  s.focused = gtk_window_is_active(window);
  s.decorated = gtk_window_get_decorated(window);
  s.resizable = gtk_window_get_resizable(window);
  s.maximizable = traits.maximizable;
  s.minimizable = traits.minimizable;
  s.closable = gtk_window_get_deletable(window);
  s.visible = gtk_widget_get_visible(widget);
  s.enabled = gtk_widget_get_sensitive(widget);
  // The same rule as the theme-changed event, so both always agree.
  s.theme = traits.theme.value_or(desktop_theme(gtk_settings_get_default()));
  return s;
}

// Converts with this monitor's own scale, not a window's: a monitor at logical (1920, 0) with
// scale 2 is reported at (3840, 0).
platform::Monitor describe_monitor(GdkMonitor* monitor) {
  platform::Monitor m;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  m.scale_factor = scale;
  // On X11 the model is the output's name ("HDMI-1").
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  m.size = physical_size(geometry.width, geometry.height, scale);
  m.position = physical_position(geometry.x, geometry.y, scale);
  GdkRectangle work{};
  // The work area is the geometry less what panels and docks reserve, in the same coordinates, so
  // it takes the same conversion.
  gdk_monitor_get_workarea(monitor, &work);
  m.work_area_size = physical_size(work.width, work.height, scale);
  m.work_area_position = physical_position(work.x, work.y, scale);
  return m;
}

std::optional<platform::Monitor> window_monitor(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A hidden window can still be realized and have a GdkWindow, so being mapped is checked as
  // well; it is on no monitor until shown.
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window))) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::vector<platform::Monitor> display_monitors() {
  std::vector<platform::Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      out.push_back(describe_monitor(monitor));
  }
  return out;
}

std::optional<platform::Monitor> display_primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  // Null is an ordinary answer here, as a display need not have a primary monitor; the caller then
  // gets nullopt rather than a guess.
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

// Each lookup runs only if the one before succeeded, so a missing display, seat or pointer all end
// in the same error.
std::expected<platform::PhysicalPosition, std::string> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The scale is that of the monitor at the pointer: (500, 300) on one with scale 2 becomes (1000,
  // 600). With no monitor found, the logical position is returned unscaled.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return physical_position(x, y, scale);
}

std::string web_engine_version() {
  // These functions ask the library loaded at run time, which may be newer than the headers the
  // program was built with.
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace korvel::gtk
