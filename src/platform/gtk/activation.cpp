// Focus asked for with the token of the user's action that asked for it.
#include "platform/gtk/activation.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <utility>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace korvel::gtk {
namespace {

constexpr std::size_t kMaxToken = 1024;
constexpr const char* kActivationTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";

std::string usable_or_empty(const char* token) {
  return token != nullptr && usable_token(token) ? std::string(token) : std::string();
}

// What one instance keeps: its launch's tokens, to send when it hands over,
// and the token of the activation being emitted, when it runs.
struct InstanceData {
  LaunchTokens launch;
  LaunchTokens emitting;
};

// A plain GApplication with the two platform data keys of a desktop's
// launch. GTK 3's GtkApplication carries only "desktop-startup-id", leaves
// the token on the display for whichever window is presented next, and
// would have the program's windows and loop handed to it.
struct KorvelInstance {
  GApplication parent;
  InstanceData* data;
};
struct KorvelInstanceClass {
  GApplicationClass parent_class;
};

gpointer instance_parent_class = nullptr;

InstanceData& data_of(GApplication* app) { return *reinterpret_cast<KorvelInstance*>(app)->data; }

GApplicationClass* parent_class() { return G_APPLICATION_CLASS(instance_parent_class); }

void instance_init(GTypeInstance* instance, gpointer) {
  reinterpret_cast<KorvelInstance*>(instance)->data = new InstanceData();
}

void instance_finalize(GObject* object) {
  delete reinterpret_cast<KorvelInstance*>(object)->data;
  G_OBJECT_CLASS(instance_parent_class)->finalize(object);
}

// The start that hands over: its launch's tokens go with the activation.
void instance_add_platform_data(GApplication* app, GVariantBuilder* builder) {
  parent_class()->add_platform_data(app, builder);
  const LaunchTokens& launch = data_of(app).launch;
  if (!launch.activation_token.empty())
    g_variant_builder_add(builder, "{sv}", kActivationTokenKey,
                          g_variant_new_string(launch.activation_token.c_str()));
  if (!launch.startup_id.empty())
    g_variant_builder_add(builder, "{sv}", kStartupIdKey,
                          g_variant_new_string(launch.startup_id.c_str()));
}

std::string lookup(GVariant* platform_data, const char* key) {
  const gchar* token = nullptr;
  if (!g_variant_lookup(platform_data, key, "&s", &token)) return {};
  return usable_or_empty(token);
}

// The instance that runs: the tokens are at hand while "activate" is emitted.
void instance_before_emit(GApplication* app, GVariant* platform_data) {
  parent_class()->before_emit(app, platform_data);
  data_of(app).emitting = {lookup(platform_data, kActivationTokenKey),
                           lookup(platform_data, kStartupIdKey)};
}

void instance_after_emit(GApplication* app, GVariant* platform_data) {
  data_of(app).emitting = {};
  parent_class()->after_emit(app, platform_data);
}

void instance_class_init(gpointer klass, gpointer) {
  instance_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = instance_finalize;
  auto* app = G_APPLICATION_CLASS(klass);
  app->add_platform_data = instance_add_platform_data;
  app->before_emit = instance_before_emit;
  app->after_emit = instance_after_emit;
}

GType instance_type() {
  static const GType type = g_type_register_static_simple(
      G_TYPE_APPLICATION, "KorvelInstance", sizeof(KorvelInstanceClass), &instance_class_init,
      sizeof(KorvelInstance), &instance_init, GTypeFlags(0));
  return type;
}

}  // namespace

bool usable_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxToken) return false;
  if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return false;
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::optional<std::uint32_t> startup_id_time(std::string_view startup_id) {
  constexpr std::string_view kTime = "_TIME";
  const auto at = startup_id.rfind(kTime);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startup_id.substr(at + kTime.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || digits.empty() || end != digits.data() + digits.size())
    return std::nullopt;
  return time;
}

const std::string& LaunchTokens::for_display(GdkDisplay* display) const {
  bool wayland = false;
#ifdef GDK_WINDOWING_WAYLAND
  wayland = display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
#endif
  const std::string& first = wayland ? activation_token : startup_id;
  return first.empty() ? (wayland ? startup_id : activation_token) : first;
}

LaunchTokens take_launch_tokens() {
  LaunchTokens launch{usable_or_empty(g_getenv("XDG_ACTIVATION_TOKEN")),
                      usable_or_empty(g_getenv("DESKTOP_STARTUP_ID"))};
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  return launch;
}

void adopt_launch_token(const LaunchTokens& launch) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return;
  if (const std::string& token = launch.for_display(display); !token.empty())
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#else
  (void)launch;
#endif
}

void present(GtkWindow* window, const std::string& token) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // GTK activates the surface with the display's token as it focuses the
    // window (or with a token of its own making where there is none).
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
    // One token, one activation: none is left for another window.
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, nullptr);
    return;
  }
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    // The window manager's focus-stealing prevention judges the request by
    // its time: the launch's where the id has one, otherwise now.
    if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    guint32 stamp = GDK_CURRENT_TIME;
    if (const auto launched = startup_id_time(token)) {
      stamp = *launched;
    } else if (gdk && GDK_IS_X11_WINDOW(gdk)) {
      stamp = gdk_x11_get_server_time(gdk);
    }
    gtk_window_present_with_time(window, stamp);
    return;
  }
#endif
  (void)display;
  gtk_window_present(window);
}

GApplication* new_single_instance(const char* id, LaunchTokens launch) {
  auto* app = G_APPLICATION(g_object_new(instance_type(), "application-id", id, "flags",
                                         G_APPLICATION_DEFAULT_FLAGS, nullptr));
  data_of(app).launch = std::move(launch);
  return app;
}

std::string activation_token(GApplication* instance) {
  return data_of(instance).emitting.for_display(gdk_display_get_default());
}

}  // namespace korvel::gtk
