// Notifications through the freedesktop notification service.
#include "platform/gtk/fdo_notifications.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/notify_args.hpp"
#include "platform/notification_backlog.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr std::uint32_t kReasonDismissed = 2;

}  // namespace

struct FdoNotificationCenter::State : std::enable_shared_from_this<State> {
  GObjectPtr<GDBusConnection> bus;
  // Sends what it hands out with its own lock held: see send_notify.
  std::unique_ptr<platform::NotificationBacklog> backlog;
  guint watch = 0;  // of the service's name

  std::once_flag identity_once;
  Attribution attribution;  // written once under identity_once
  std::once_flag subscribe_once;
  guint subscription = 0;  // written once under subscribe_once

  // One lock for everything below; never held while talking to the service.
  mutable std::mutex mutex;
  std::unordered_set<std::string> sent;         // uuids whose Notify has not been answered
  std::map<std::uint32_t, std::string> shown;  // the service's id -> uuid
  // The unique name of the service that gave the ids in `shown`: they are
  // its own, and another numbers its notifications anew.
  std::string owner;
  Notes notes;
};

namespace {

using State = FdoNotificationCenter::State;

using Backlog = platform::NotificationBacklog;

struct NotifyCall {
  std::shared_ptr<State> state;
  std::string uuid;
  Backlog::Held held;
};

// Whether the service cannot have shown the notification, so that it may be
// sent again without a second copy: nobody owned the name (or could be
// started for it), the owner went away without answering, the call never
// left, or the owner does not offer Notify (yet). A call that timed out may
// still be shown, late: it is not sent again.
bool not_taken(const GError* error) {
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_CLOSED;
  if (error->domain != G_DBUS_ERROR) return false;
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE: return true;
    default:
      // Activation that could not start a service: G_DBUS_ERROR_SPAWN_*.
      return error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
             error->code <= G_DBUS_ERROR_SPAWN_FAILED;
  }
}

void follow(const std::shared_ptr<State>& state, Backlog::Next next);

// The ids in `shown` are those of the service `owner` (a unique name);
// those of another are dropped. Under the state's lock.
void keep_ids_of(State& state, std::string_view owner) {
  if (state.owner == owner) return;
  state.shown.clear();
  state.owner = owner;
}

void on_notify_reply(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  State& state = *call->state;
  GErrorPtr error;
  const GObjectPtr<GDBusMessage> reply(
      g_dbus_connection_send_message_with_reply_finish(state.bus.get(), result, out(error)));
  if (reply && !error) g_dbus_message_to_gerror(reply.get(), out(error));
  GVariant* body = reply && !error ? g_dbus_message_get_body(reply.get()) : nullptr;
  if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
    guint32 id = 0;
    g_variant_get(body, "(u)", &id);
    const char* sender = g_dbus_message_get_sender(reply.get());
    const std::lock_guard lock(state.mutex);
    state.sent.erase(call->uuid);
    // However late the confirmation, clicks on it are recognised from now
    // on: those that the service which gave the id signals.
    keep_ids_of(state, sender ? sender : "");
    state.shown[id] = call->uuid;
    ++state.notes.delivered;
    return;
  }
  {
    const std::lock_guard lock(state.mutex);
    state.sent.erase(call->uuid);
  }
  if (error && not_taken(error.get()))
    follow(call->state, state.backlog->refused(std::move(call->held), Backlog::Clock::now()));
}

// Hands one notification to the service (with the backlog's lock held).
void send_notify(State& state, const Backlog::Held& held) {
  const NotifyArgs args = build_notify_args(held.notification, state.attribution);
  auto call = std::make_unique<NotifyCall>(NotifyCall{state.shared_from_this(), {}, held});
  {
    const std::lock_guard lock(state.mutex);
    do {
      call->uuid = random_uuid_v4();
    } while (!state.sent.insert(call->uuid).second);
  }
  // As a message, for its reply's sender: the service that gave the id.
  const GObjectPtr<GDBusMessage> message(
      g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify"));
  g_dbus_message_set_body(message.get(), notify_parameters(args));
  // The bus's default timeout: a service that is merely stopped for a while
  // still gets the call, and its late reply still records the notification.
  g_dbus_connection_send_message_with_reply(state.bus.get(), message.get(),
                                            G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr,
                                            on_notify_reply, call.release());
}

gboolean on_retry_due(gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<State>*>(data);
  follow(state, state->backlog->retry_due(Backlog::Clock::now()));
  return G_SOURCE_REMOVE;
}

gboolean on_drops_due(gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<State>*>(data);
  follow(state, state->backlog->drops_due(Backlog::Clock::now()));
  return G_SOURCE_REMOVE;
}

void free_state_ref(gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); }

guint milliseconds(Backlog::Clock::duration wait) {
  return static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
}

void tell(const Backlog::Dropped& dropped) {
  if (dropped.total() > 0) support::RateLimitedLog::shared().write(platform::describe(dropped));
}

// What the backlog asks for next, on the default main context: a retry, a
// later count of what it gave up, or that count now.
void follow(const std::shared_ptr<State>& state, Backlog::Next next) {
  if (next.retry) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(Backlog::kRetryWait), on_retry_due,
                       new std::shared_ptr<State>(state), free_state_ref);
  }
  if (next.tell_later) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds(Backlog::kTellWait), on_drops_due,
                       new std::shared_ptr<State>(state), free_state_ref);
  }
  tell(next.dropped);
}

// The service's name got an owner, or lost it. Ids of an owner before are
// not the new one's: forgotten. What was kept goes to the new owner.
void on_service_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<State>*>(data);
  {
    const std::lock_guard lock(state->mutex);
    keep_ids_of(*state, owner);
  }
  follow(state, state->backlog->appeared(Backlog::Clock::now()));
}

void on_service_vanished(GDBusConnection*, const gchar*, gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<State>*>(data);
  {
    const std::lock_guard lock(state->mutex);
    keep_ids_of(*state, "");
  }
  state->backlog->vanished();
}

void on_signal(GDBusConnection* bus, const gchar* sender, const gchar* /*path*/,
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
      // Another program's notification, or an id of a service gone.
      if (sender == nullptr || state.owner != sender || !state.shown.contains(id)) return;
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
    if (sender == nullptr || state.owner != sender) return;
    if (state.shown.erase(id) != 0 && reason == kReasonDismissed) ++state.notes.dismissed;
  }
}

}  // namespace

FdoNotificationCenter::FdoNotificationCenter(GDBusConnection* bus)
    : state_(std::make_shared<State>()) {
  state_->bus = ref(bus);
  State* state = state_.get();  // the backlog is the state's own
  state_->backlog =
      std::make_unique<Backlog>([state](const Backlog::Held& held) { send_notify(*state, held); });
  if (!bus) return;
  // Told at once whether the name has an owner, then of every change.
  state_->watch = g_bus_watch_name_on_connection(
      bus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE, on_service_appeared, on_service_vanished,
      new std::shared_ptr<State>(state_), free_state_ref);
}

FdoNotificationCenter::~FdoNotificationCenter() {
  if (state_->watch != 0) g_bus_unwatch_name(state_->watch);
  // Not left untold when the program ends before the count was due.
  tell(state_->backlog->untold());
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

  std::call_once(state->identity_once,
                 [&] { state->attribution = attribution_for(notification.identity); });
  // Subscribed before the first Notify goes out, so no click can be missed.
  // Made from a thread with no thread-default context of its own (the UI
  // thread, a task-pool thread), so the signals, like the replies, are
  // dispatched on the global default context.
  std::call_once(state->subscribe_once, [&] {
    state->subscription = g_dbus_connection_signal_subscribe(
        state->bus.get(), kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, new std::shared_ptr<State>(state), free_state_ref);
  });

  follow(state, state->backlog->raise(notification, Backlog::Clock::now()));
}

FdoNotificationCenter::Notes FdoNotificationCenter::notes() const {
  // Not under the lock below: the backlog takes that one inside its own.
  const std::size_t kept = state_->backlog->kept();
  const std::lock_guard lock(state_->mutex);
  Notes notes = state_->notes;
  notes.shown.clear();
  for (const auto& entry : state_->shown) notes.shown.push_back(entry.first);
  notes.kept = kept;
  return notes;
}

}  // namespace korvel::gtk
