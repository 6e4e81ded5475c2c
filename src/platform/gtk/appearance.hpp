#pragma once
// The desktop's light or dark style. Desktops publish it today through the
// settings portal (org.freedesktop.appearance color-scheme), which GTK 3
// does not read; the program makes it GTK's dark preference, which is what
// the windows are drawn with, what the web engine gives the pages'
// prefers-color-scheme, and what the program reports. UI thread only.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>

#include "platform/gtk/gobject_ptr.hpp"
#include "settings/settings.hpp"

namespace korvel::gtk {

// The theme GTK's settings give: the same rule the web engine applies for
// the pages (see theme_for).
settings::Theme desktop_theme(GtkSettings* settings);

// The portal's color-scheme in a reply or a SettingChanged value, through
// however many variants wrap it (Read wraps it twice); nullopt for anything
// but an unsigned 32-bit number.
std::optional<std::uint32_t> portal_color_scheme(GVariant* value);

// What a color-scheme asks of GTK's dark preference: on for 1 (prefer dark),
// off for 2 (prefer light); nullopt for 0 (no preference) and values the
// portal may add later, where GTK's own settings decide.
std::optional<bool> prefer_dark_for(std::uint32_t color_scheme);

// Follows the settings portal on `bus` while it lives: reads the
// color-scheme at once, then follows SettingChanged, and reads again when
// the portal comes back after it went away. Nothing waits on the portal:
// the first answer comes through the main loop, and until it does (or where
// no portal answers) GTK's own settings decide. A change is applied once it
// has stood for kSettleMs (see appearance.cpp), so a burst of them restyles
// the windows once, with the last.
class PortalAppearance {
 public:
  explicit PortalAppearance(GDBusConnection* bus);
  ~PortalAppearance();
  PortalAppearance(const PortalAppearance&) = delete;
  PortalAppearance& operator=(const PortalAppearance&) = delete;

 private:
  void read();
  void apply(std::optional<std::uint32_t> color_scheme);
  void changed(std::optional<std::uint32_t> color_scheme);
  void drop_pending();
  static gboolean on_settled(gpointer data);
  static void on_read(GObject* source, GAsyncResult* result, gpointer data);
  static void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data);
  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static void on_vanished(GDBusConnection*, const gchar*, gpointer data);

  GObjectPtr<GDBusConnection> bus_;
  GObjectPtr<GCancellable> reading_;
  guint subscription_ = 0;
  guint watch_ = 0;
  bool gone_ = false;        // the portal left the bus since the last read
  bool overriding_ = false;  // GTK's dark preference is the portal's
  // A change not applied yet: its value, when it came, and when the first
  // change of its burst came.
  guint settle_ = 0;
  std::optional<std::uint32_t> pending_;
  gint64 pending_since_ = 0;
  gint64 burst_since_ = 0;
};

// Keeps the view's background, which shows until its page paints and under
// a page that paints none, with the theme: a window in the dark style shows
// no white before its page comes.
void follow_theme_background(WebKitWebView* view);

}  // namespace korvel::gtk
