/*
 * Turns two D-Bus sources, the accessibility status on the session bus and the listener registry
 * on the accessibility bus, into one delayed callback. The appearance of the bus name starts both
 * paths: one call reads the status, and a chain of asynchronous calls fetches the bus address,
 * connects and lists the present listeners. Later signals are compared with that state, and a
 * change that matters restarts a timer whose end runs the callback. Callbacks get the watch as a
 * raw pointer, so cancellation has to be checked before it is used.
 */
#include "platform/gtk/screen_reader.hpp"

#include <optional>
#include <utility>

namespace korvel::gtk {
namespace {

// The bus name is also the name of the interface that has GetAddress, so connect_registry passes
// kBus twice.
constexpr const char* kBus = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";

bool cancelled(const GErrorPtr& error) {
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The reply of a call that has come back; nullopt when it was cancelled,
// the watch being gone, and null when it failed.
std::optional<GVariantPtr> reply_of(GObject* source, GAsyncResult* result) {
  // The two empty results differ for the caller: after nullopt the user data may point to a
  // destroyed watch, while after a null reply the watch is still there but has nothing to read.
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source),
                                                  result, out(error)));
  if (cancelled(error)) return std::nullopt;
  return reply;
}

// Whether a property list (a{sv}) turns the accessibility on; nullopt when
// it says nothing of it.
std::optional<bool> status_on(GVariant* properties, bool& is_enabled, bool& screen_reader) {
  if (!properties || !g_variant_is_of_type(properties, G_VARIANT_TYPE("a{sv}")))
    return std::nullopt;
  // Tells "not mentioned" from "mentioned as false". A flag the list leaves out keeps its former
  // value: with IsEnabled true, a list holding just ScreenReaderEnabled=false still returns true.
  bool said = false;
  for (auto [name, flag] :
       {std::pair{"IsEnabled", &is_enabled}, std::pair{"ScreenReaderEnabled", &screen_reader}}) {
    gboolean value = FALSE;
    // The lookup writes a gboolean, which is an int, so it needs a local of that type and not the
    // bool itself. It fails for a missing key and for a value that is not a boolean.
    if (g_variant_lookup(properties, name, "b", &value)) {
      *flag = value != FALSE;
      said = true;
    }
  }
  if (!said) return std::nullopt;
  return is_enabled || screen_reader;
}

}  // namespace

ScreenReaderWatch::ScreenReaderWatch(GDBusConnection* session, std::function<void()> started)
    : session_(ref(session)), started_(std::move(started)), cancel_(g_cancellable_new()) {
  // With no session bus both ids stay 0, which the destructor takes as nothing to undo.
  if (!session_) return;
  // Subscribed before the first read, so that no change falls between them.
  status_subscription_ = g_dbus_connection_signal_subscribe(
      session_.get(), kBus, "org.freedesktop.DBus.Properties", "PropertiesChanged", kBusPath,
      kStatus, G_DBUS_SIGNAL_FLAGS_NONE, &ScreenReaderWatch::on_status_changed, this, nullptr);
  // Not started for this: a desktop with accessibility runs it already.
  watch_ = g_bus_watch_name_on_connection(session_.get(), kBus, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &ScreenReaderWatch::on_appeared,
                                          &ScreenReaderWatch::on_vanished, this, nullptr);
}

ScreenReaderWatch::~ScreenReaderWatch() {
  // Calls still on their way complete later from the main loop; cancelling makes them report that
  // and return before they touch this object.
  g_cancellable_cancel(cancel_.get());
  drop_registry();
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (status_subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(session_.get(), status_subscription_);
}

void ScreenReaderWatch::on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<ScreenReaderWatch*>(data);
  self->read_status();
  self->connect_registry();
}

void ScreenReaderWatch::on_vanished(GDBusConnection*, const gchar*, gpointer data) {
  // A bus that comes back is a new one, which the web processes never knew.
  auto* self = static_cast<ScreenReaderWatch*>(data);
  // known_ stays true here. If the bus returns with the status on, that reading is no baseline and
  // goes from off to on, so it arms the timer.
  self->drop_registry();
  self->is_enabled_ = self->screen_reader_ = false;
}

void ScreenReaderWatch::read_status() {
  g_dbus_connection_call(
      session_.get(), kBus, kBusPath, "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", kStatus), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
      cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto reply = reply_of(source, result);
        // Both checks come before the cast, since after a cancellation data must not be used.
        if (!reply || !*reply) return;
        auto* self = static_cast<ScreenReaderWatch*>(data);
        const GVariantPtr properties(g_variant_get_child_value(reply->get(), 0));
        // Whichever comes first, this reply or a change signal, is the baseline; exchange returns
        // the old known_ and sets it in one step.
        self->status_read(properties.get(), !std::exchange(self->known_, true));
      },
      this);
}

void ScreenReaderWatch::on_status_changed(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar*, const gchar*, GVariant* parameters,
                                          gpointer data) {
  // The sender chooses a signal's signature, so the shape is checked before child 1, the changed
  // properties, is taken.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  auto* self = static_cast<ScreenReaderWatch*>(data);
  const GVariantPtr changed(g_variant_get_child_value(parameters, 1));
  self->status_read(changed.get(), !std::exchange(self->known_, true));
}

void ScreenReaderWatch::status_read(GVariant* properties, bool baseline) {
  // Taken before status_on, which overwrites the flags. If IsEnabled was already true,
  // ScreenReaderEnabled turning true does not arm.
  const bool was_on = is_enabled_ || screen_reader_;
  const auto now_on = status_on(properties, is_enabled_, screen_reader_);
  if (!baseline && now_on && *now_on && !was_on) arm();
}

void ScreenReaderWatch::connect_registry() {
  g_dbus_connection_call(
      session_.get(), kBus, kBusPath, kBus, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto reply = reply_of(source, result);
        if (!reply || !*reply) return;
        const gchar* address = nullptr;
        // "&s" borrows the string from the reply, so address is valid only while reply lives.
        g_variant_get(reply->get(), "(&s)", &address);
        auto* self = static_cast<ScreenReaderWatch*>(data);
        g_dbus_connection_new_for_address(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, self->cancel_.get(),
            [](GObject*, GAsyncResult* connected, gpointer watch) {
              GErrorPtr failed;
              GObjectPtr<GDBusConnection> bus(
                  g_dbus_connection_new_for_address_finish(connected, out(failed)));
              if (cancelled(failed) || !bus) return;
              static_cast<ScreenReaderWatch*>(watch)->registry_connected(std::move(bus));
            },
            self);
      },
      this);
}

void ScreenReaderWatch::registry_connected(GObjectPtr<GDBusConnection> bus) {
  // The old subscription id belongs to the old connection, so it is dropped before registry_bus_
  // is replaced.
  drop_registry();
  registry_bus_ = std::move(bus);
  // With exit-on-close set, GDBus would raise SIGTERM in this process when the accessibility bus
  // goes away.
  g_dbus_connection_set_exit_on_close(registry_bus_.get(), FALSE);
  registry_subscription_ = g_dbus_connection_signal_subscribe(
      registry_bus_.get(), kRegistry, kRegistry, "EventListenerRegistered", kRegistryPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &ScreenReaderWatch::on_registered, this, nullptr);
  // Those already listening, which a web process starting now learns of.
  g_dbus_connection_call(
      registry_bus_.get(), kRegistry, kRegistryPath, kRegistry, "GetRegisteredEvents", nullptr,
      G_VARIANT_TYPE("(a(ss))"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const auto reply = reply_of(source, result);
        if (!reply || !*reply) return;
        auto* self = static_cast<ScreenReaderWatch*>(data);
        GVariantIterPtr events;
        {
          // This format allocates an iterator that the caller must free, so events takes it over
          // at once.
          GVariantIter* raw = nullptr;
          g_variant_get(reply->get(), "(a(ss))", &raw);
          events.reset(raw);
        }
        const gchar* name = nullptr;
        const gchar* event = nullptr;
        // Names are stored without arming. A listener with several events appears several times in
        // the reply but once in the set.
        while (g_variant_iter_next(events.get(), "(&s&s)", &name, &event))
          self->listeners_.insert(name);
      },
      this);
}

void ScreenReaderWatch::on_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar*, GVariant* parameters, gpointer data) {
  // (ss) or, from at-spi2-core 2.40 on, (ssas): the listener's bus name first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) ||
      g_variant_n_children(parameters) < 1)
    return;
  const GVariantPtr name(g_variant_get_child_value(parameters, 0));
  if (!g_variant_is_of_type(name.get(), G_VARIANT_TYPE_STRING)) return;
  auto* self = static_cast<ScreenReaderWatch*>(data);
  // Recorded even while the status is off. Only a name's first registration counts, so one
  // listener registering ten events arms at most once.
  const bool added = self->listeners_.insert(g_variant_get_string(name.get(), nullptr)).second;
  if (added && (self->is_enabled_ || self->screen_reader_)) self->arm();
}

void ScreenReaderWatch::arm() {
  // Replaces a timer still pending: new names at 0, 300 and 800 ms give one call, at about 1800
  // ms.
  settle_.reset(g_timeout_add(
      kSettleMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ScreenReaderWatch*>(data);
        // Returning G_SOURCE_REMOVE ends the source, so its id is given up first; otherwise
        // settle_ would still hold the id of a source that is gone.
        self->settle_.release();
        if (self->started_) self->started_();
        return G_SOURCE_REMOVE;
      },
      this));
}

void ScreenReaderWatch::drop_registry() {
  if (registry_bus_ && registry_subscription_ != 0)
    g_dbus_connection_signal_unsubscribe(registry_bus_.get(), registry_subscription_);
  registry_subscription_ = 0;
  registry_bus_.reset();
  // Names are unique only within one bus. A new bus can hand out the same one again, and a stale
  // entry would then hide a new listener.
  listeners_.clear();
}

}  // namespace korvel::gtk
