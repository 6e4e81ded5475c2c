// The notification service of bench/alerts: owns org.freedesktop.Notifications
// on the session bus and writes, for every Notify, its body and the moment
// it was read off the bus (CLOCK_REALTIME, ms), one line each on standard
// output. The moment is taken in GDBus's reading thread, by a filter that
// sees each message as it arrives, before any dispatch; the calls are
// answered on the main loop. Prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/>"
    "<arg type='s'/><arg type='as'/><arg type='a{sv}'/><arg type='i'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "</interface></node>";

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (member && g_str_equal(member, "Notify") && body &&
      g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) {
    const double arrived = now_ms();
    const gchar* text = nullptr;
    g_variant_get_child(body, 4, "&s", &text);
    std::printf("%s %.3f\n", text, arrived);
    std::fflush(stdout);
  }
  return message;
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  static guint32 next = 1;
  if (g_str_equal(method, "Notify")) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", next++));
  } else if (g_str_equal(method, "GetCapabilities")) {
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (g_str_equal(method, "GetServerInformation")) {
    // Some programs show their alerts themselves unless a service names itself.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "bench_notify_sink", "korvel", "1", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, on_message, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 owned = 0;
  if (reply != nullptr) g_variant_get(reply, "(u)", &owned);
  if (owned != 1) {
    std::fprintf(stderr, "org.freedesktop.Notifications is owned already\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
