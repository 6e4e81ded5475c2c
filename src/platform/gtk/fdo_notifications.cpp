// Notifications through the freedesktop notification service.
#include "platform/gtk/fdo_notifications.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/notify_args.hpp"

namespace korvel::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr std::uint32_t kReasonDismissed = 2;

}  // namespace

struct FdoNotificationCenter::State {
  GObjectPtr<GDBusConnection> bus;

  std::once_flag identity_once;
  bool attributed = false;  // written once under identity_once
  std::once_flag subscribe_once;
  guint subscription = 0;  // written once under subscribe_once

  // One lock for everything below; never held while talking to the service.
  mutable std::mutex mutex;
  std::unordered_set<std::string> sent;         // uuids whose Notify has not been answered
  std::map<std::uint32_t, std::string> shown;  // the service's id -> uuid
  Notes notes;
};

namespace {

using State = FdoNotificationCenter::State;

struct NotifyCall {
  std::shared_ptr<State> state;
  std::string uuid;
};

GVariant* notify_parameters(const NotifyArgs& args) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& action : args.actions) g_variant_builder_add(&actions, "s", action.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : args.hints) {
    g_variant_builder_add(&hints, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
  }
  return g_variant_new("(susssasa{sv}i)", args.app_name.c_str(), args.replaces_id,
                       args.app_icon.c_str(), args.summary.c_str(), args.body.c_str(), &actions,
                       &hints, args.expire_timeout);
}

void on_notify_reply(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  State& state = *call->state;
  GError* raw_error = nullptr;
  const GVariantPtr reply(g_dbus_connection_call_finish(state.bus.get(), result, &raw_error));
  const GErrorPtr error(raw_error);
  const std::lock_guard lock(state.mutex);
  state.sent.erase(call->uuid);
  if (reply) {
    guint32 id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    // However late the confirmation, clicks on it are recognised from now on.
    state.shown[id] = call->uuid;
    ++state.notes.delivered;
  }
}

void on_signal(GDBusConnection* bus, const gchar* /*sender*/, const gchar* /*path*/,
               const gchar* /*interface*/, const gchar* signal, GVariant* parameters,
               gpointer data) {
  State& state = **static_cast<std::shared_ptr<State>*>(data);
  const std::string_view name = signal;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string_view(action) != "default") return;
    {
      const std::lock_guard lock(state.mutex);
      if (!state.shown.contains(id)) return;  // another program's notification
      ++state.notes.activated;
    }
    // A click only takes the notification away; nothing reaches the page.
    // The service answers with NotificationClosed, which forgets the id.
    g_dbus_connection_call(bus, kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const std::lock_guard lock(state.mutex);
    if (state.shown.erase(id) != 0 && reason == kReasonDismissed) ++state.notes.dismissed;
  }
}

void free_state_ref(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

}  // namespace

FdoNotificationCenter::FdoNotificationCenter(GDBusConnection* bus)
    : state_(std::make_shared<State>()) {
  state_->bus = ref(bus);
}

FdoNotificationCenter::~FdoNotificationCenter() {
  // The subscription is only ever made inside call_once; going through it
  // here also waits for a subscription in progress on another thread.
  std::call_once(state_->subscribe_once, [] {});
  if (state_->subscription != 0) {
    g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->subscription);
  }
}

void FdoNotificationCenter::deliver(const platform::DesktopNotification& notification) {
  const std::shared_ptr<State> state = state_;
  if (!state->bus) return;

  std::call_once(state->identity_once, [&] {
    state->attributed = desktop_entry_installed(notification.identity);
  });
  // Subscribed before the first Notify goes out, so no click can be missed.
  // Made from a task-pool thread, which has no thread-default context, so
  // the signals are dispatched on the global default context.
  std::call_once(state->subscribe_once, [&] {
    state->subscription = g_dbus_connection_signal_subscribe(
        state->bus.get(), kService, kInterface, nullptr, kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, new std::shared_ptr<State>(state), free_state_ref);
  });

  const NotifyArgs args = build_notify_args(notification, state->attributed);
  std::string uuid;
  {
    const std::lock_guard lock(state->mutex);
    do {
      uuid = random_uuid_v4();
    } while (!state->sent.insert(uuid).second);
  }

  // The bus's default timeout: a service that is merely stopped for a while
  // still gets the call, and its late reply still records the notification.
  g_dbus_connection_call(state->bus.get(), kService, kPath, kInterface, "Notify",
                         notify_parameters(args), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_notify_reply, new NotifyCall{state, uuid});
}

FdoNotificationCenter::Notes FdoNotificationCenter::notes() const {
  const std::lock_guard lock(state_->mutex);
  Notes notes = state_->notes;
  notes.shown.clear();
  for (const auto& entry : state_->shown) notes.shown.push_back(entry.first);
  return notes;
}

}  // namespace korvel::gtk
