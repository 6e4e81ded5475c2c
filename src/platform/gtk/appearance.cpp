// The desktop's light or dark style, from the settings portal to GTK.
//
// The portal is read here with GDBus rather than through libhandy's
// HdyStyleManager: libhandy reads it with blocking calls as it starts (a
// proxy and up to three Reads, each waiting without limit while the portal
// is being started), sets GTK's dark preference itself even where the portal
// states none, warns when a program sets it, and swaps the GTK theme's name
// where a theme has no dark variant. One asynchronous Read and one signal
// do what is needed here, and GTK's own settings keep their say.
#include "platform/gtk/appearance.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/signals.hpp"
#include "platform/gtk/window_events.hpp"

namespace korvel::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// A change of style restyles every window on the UI thread (some 10 ms) and
// reaches every page. A portal that flaps (a theme script, a schedule
// fighting the user) can send thousands in a row, and each applied at once
// left page calls waiting for seconds. A change is applied once it has
// stood this long, a few frames, which no one sees as a delay; one that
// another replaces sooner is never applied, so pages hear only the style
// that stayed.
constexpr gint64 kSettleMs = 100;
// A portal that never stops flapping still has its latest value applied
// this often, at a tenth of a second's restyling a second at most.
constexpr gint64 kLongestWaitMs = 1000;

// The program's own dark background, that of its offline page: what a dark
// window shows before its page paints. Light windows keep the engine's white.
constexpr GdkRGBA kDarkBackground = {21 / 255.0, 24 / 255.0, 30 / 255.0, 1.0};
constexpr GdkRGBA kLightBackground = {1.0, 1.0, 1.0, 1.0};

constexpr std::string_view kWindowBackgroundKey = "korvel-window-background";

void paint_background(WebKitWebView* view) {
  const bool dark = desktop_theme(gtk_widget_get_settings(GTK_WIDGET(view))) ==
                    settings::Theme::Dark;
  const GdkRGBA& color = dark ? kDarkBackground : kLightBackground;
  webkit_web_view_set_background_color(view, &color);
  // Drawn without compositing, the view paints nothing before its first
  // page: the window under it shows, so it gets the same colour.
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(window)) return;
  auto* css = static_cast<GtkCssProvider*>(
      g_object_get_data(G_OBJECT(window), kWindowBackgroundKey.data()));
  if (!css) {
    css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window), kWindowBackgroundKey.data(), css, g_object_unref);
  }
  const GCharPtr rgb(gdk_rgba_to_string(&color));
  const std::string rule = std::string("window { background-color: ") + rgb.get() + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
}

void on_theme_setting(GtkSettings*, GParamSpec*, WebKitWebView* view) { paint_background(view); }

}  // namespace

settings::Theme desktop_theme(GtkSettings* settings) {
  if (!settings) return settings::Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, kPreferDark, &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  const GCharPtr name(raw_name);
  return theme_for(prefer_dark != FALSE, name ? name.get() : "", g_getenv("GTK_THEME"));
}

std::optional<std::uint32_t> portal_color_scheme(GVariant* value) {
  GVariantPtr inner;
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    inner.reset(g_variant_get_variant(value));
    value = inner.get();
  }
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(value);
}

std::optional<bool> prefer_dark_for(std::uint32_t color_scheme) {
  switch (color_scheme) {
    case 1: return true;
    case 2: return false;
    default: return std::nullopt;
  }
}

PortalAppearance::PortalAppearance(GDBusConnection* bus) : bus_(ref(bus)) {
  if (!bus_) return;
  // Subscribed before the read, so that no change falls between the two.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, &PortalAppearance::on_changed, this, nullptr);
  read();
  // Without starting it: the read above does, where the bus can.
  watch_ = g_bus_watch_name_on_connection(bus_.get(), kPortal, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &PortalAppearance::on_appeared,
                                          &PortalAppearance::on_vanished, this, nullptr);
}

PortalAppearance::~PortalAppearance() {
  drop_pending();
  if (reading_) g_cancellable_cancel(reading_.get());
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void PortalAppearance::read() {
  // A read still on its way answers for a portal that has gone since.
  if (reading_) g_cancellable_cancel(reading_.get());
  reading_.reset(g_cancellable_new());
  g_dbus_connection_call(bus_.get(), kPortal, kPortalPath, kSettingsInterface, "Read",
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, reading_.get(), &PortalAppearance::on_read,
                         this);
}

void PortalAppearance::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GErrorPtr error;
  const GVariantPtr reply(g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source),
                                                        result, out(error)));
  // Cancelled: a newer read took its place, or the object is gone.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<PortalAppearance*>(data);
  self->reading_.reset();
  // Newer than any change heard before it: the bus keeps a sender's order.
  self->drop_pending();
  // No portal, or one without the key: GTK's own settings decide.
  const GVariantPtr value(reply ? g_variant_get_child_value(reply.get(), 0) : nullptr);
  self->apply(portal_color_scheme(value.get()));
}

void PortalAppearance::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw);
  const GVariantPtr value(raw);
  if (std::string_view(name_space) != kNamespace || std::string_view(key) != kKey) return;
  static_cast<PortalAppearance*>(data)->changed(portal_color_scheme(value.get()));
}

void PortalAppearance::changed(std::optional<std::uint32_t> color_scheme) {
  const gint64 now = g_get_monotonic_time();
  if (settle_ != 0) {
    // The same value again does not put it off.
    if (color_scheme == pending_) return;
  } else {
    burst_since_ = now;
    settle_ = g_timeout_add(kSettleMs, &PortalAppearance::on_settled, this);
  }
  pending_ = color_scheme;
  pending_since_ = now;
}

// The timer is not moved on each change: when it fires, it waits on for
// whatever is left of the newest change's time.
gboolean PortalAppearance::on_settled(gpointer data) {
  auto* self = static_cast<PortalAppearance*>(data);
  const gint64 now = g_get_monotonic_time();
  const gint64 due =
      std::min(self->pending_since_ + kSettleMs * 1000, self->burst_since_ + kLongestWaitMs * 1000);
  if (now < due) {
    self->settle_ = g_timeout_add(static_cast<guint>((due - now + 999) / 1000),
                                  &PortalAppearance::on_settled, self);
    return G_SOURCE_REMOVE;
  }
  self->settle_ = 0;
  self->apply(self->pending_);
  return G_SOURCE_REMOVE;
}

void PortalAppearance::drop_pending() {
  if (settle_ != 0) g_source_remove(settle_);
  settle_ = 0;
}

// A portal that comes back may answer differently, and tells nobody.
void PortalAppearance::on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<PortalAppearance*>(data);
  if (std::exchange(self->gone_, false)) self->read();
}

void PortalAppearance::on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<PortalAppearance*>(data)->gone_ = true;
}

void PortalAppearance::apply(std::optional<std::uint32_t> color_scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const std::optional<bool> dark = color_scheme ? prefer_dark_for(*color_scheme) : std::nullopt;
  if (!dark) {
    // Back to what the desktop's GTK settings say (settings.ini, XSETTINGS).
    if (std::exchange(overriding_, false)) gtk_settings_reset_property(settings, kPreferDark);
    return;
  }
  gboolean now = FALSE;
  g_object_get(settings, kPreferDark, &now, nullptr);
  if (overriding_ && (now != FALSE) == *dark) return;
  overriding_ = true;
  g_object_set(settings, kPreferDark, *dark ? TRUE : FALSE, nullptr);
}

void follow_theme_background(WebKitWebView* view) {
  paint_background(view);
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(view));
  for (const auto* change : {&signals::kPreferDarkChanged, &signals::kThemeNameChanged})
    connect_object<&on_theme_setting>(settings, *change, view);
}

}  // namespace korvel::gtk
