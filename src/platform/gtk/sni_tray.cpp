// The tray icon as a StatusNotifierItem on the session bus.
#include "platform/gtk/sni_tray.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/activation.hpp"
#include "platform/gtk/dbus_object.hpp"
#include "platform/gtk/dbusmenu.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/tray_pixmaps.hpp"

namespace korvel::gtk {
namespace {

// Puts a tray icon on the session bus and answers calls and property reads from a single State.
// create() fills the State, exports the item and its menu, takes a bus name and only then watches
// for the status notifier watcher; when one appears, on_watcher_appeared asks it to register that
// name. Clicks come back through item_method and deliver_click to the on_event handler. The
// callbacks hold a raw pointer to the State, so it must stay at one address and be taken apart in
// the reverse of its declaration order.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "com.korvel.desktop";
constexpr const char* kItemTitle = "Korvel";
constexpr std::uint32_t kNameFlagDoNotQueue = 4;
constexpr std::uint32_t kNamePrimaryOwner = 1;

// A GVariantType is the type string itself, so the cast allocates nothing. It also checks nothing:
// the text must be a valid type string.
const GVariantType* vtype(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

// Holds a bus name and releases it on destruction; a null bus_ means there is nothing to release.
// The connection is not referenced here, so it must outlive this object, which State ensures by
// declaring `bus` first.
class OwnedName {
 public:
  OwnedName() = default;
  OwnedName(GDBusConnection* bus, std::string name) : bus_(bus), name_(std::move(name)) {}
  OwnedName(OwnedName&& o) noexcept
      : bus_(std::exchange(o.bus_, nullptr)), name_(std::move(o.name_)) {}
  OwnedName& operator=(OwnedName&& o) noexcept {
    // Swapping hands the name held so far to the source object, whose destructor then releases it.
    std::swap(bus_, o.bus_);
    std::swap(name_, o.name_);
    return *this;
  }
  ~OwnedName() {
    // The bus drops a connection's names when it closes, so there is nothing left to ask for.
    if (bus_ == nullptr || g_dbus_connection_is_closed(bus_)) return;
    // No reply is awaited: the name goes as soon as the bus reads the request.
    g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
  }

 private:
  GDBusConnection* bus_ = nullptr;
  std::string name_;
};

// Ends a name watch on destruction. Zero is the empty state, as GIO hands out nonzero ids, and a
// move leaves it behind so that the watch is ended once.
class NameWatch {
 public:
  NameWatch() = default;
  explicit NameWatch(guint id) : id_(id) {}
  NameWatch(NameWatch&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  NameWatch& operator=(NameWatch&& o) noexcept {
    std::swap(id_, o.id_);
    return *this;
  }
  ~NameWatch() {
    if (id_ != 0) g_bus_unwatch_name(id_);
  }

 private:
  guint id_ = 0;
};

// Cancels the calls started with its token when it is destroyed. It cannot be copied, because the
// end of one copy would cancel calls the other still wants.
class Cancellation {
 public:
  Cancellation() : c_(g_cancellable_new()) {}
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  ~Cancellation() { g_cancellable_cancel(c_.get()); }
  GCancellable* get() const { return c_.get(); }

 private:
  GObjectPtr<GCancellable> c_;
};

// The pixmaps as a(iiay): one (iiay) entry each.
GVariant* pixmaps_of(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, vtype("a(iiay)"));
  for (const auto& p : pixmaps) {
    // The pixel bytes are copied into the variant, so the Pixmap need not outlive it. The array
    // starts out floating, and the "@ay" below takes it over.
    GVariant* data = g_variant_new_fixed_array(vtype("y"), p.argb.data(), p.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(p.width),
                          static_cast<gint32>(p.height), data);
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// --- the exported state ----------------------------------------------------

struct SniTray::State {
  // Declared first and so released last: the name, the exports and the watch below still need the
  // connection while they are being undone.
  GObjectPtr<GDBusConnection> bus;
  std::string bus_name;
  std::function<void(const platform::TrayEvent&)> on_event;
  std::string activation_token;  // the tray host's, until a click takes it
  settings::AppIcon icon;
  // Made when a tray host first asks: the full-size pixmap is a copy of the
  // whole icon, and a desktop without a host never needs one.
  GVariantPtr pixmaps;
  GVariantPtr no_pixmaps;
  GVariantPtr tooltip;
  // Shared with the registration calls in flight, which may end after the tray.
  std::shared_ptr<bool> registration_failure_logged = std::make_shared<bool>(false);
  // Declared last so they go first: nothing reaches the tray once they are gone.
  ExportedObject item_object;
  std::unique_ptr<DbusMenu> menu;
  OwnedName owned_name;
  Cancellation pending;
  // Destroyed first, so no new registration can start. `pending` then cancels those in flight, and
  // after that the name, the menu and the item go.
  NameWatch watch;
};

namespace {

using State = SniTray::State;

// Answers first, then runs the handler from a copy: the handler may destroy
// the tray.
void deliver_click(const State& s, platform::MouseButton button, GDBusMethodInvocation* call) {
  auto handler = s.on_event;
  g_dbus_method_invocation_return_value(call, nullptr);
  if (handler) handler(platform::TrayClick{button, platform::ButtonState::Up});
}

// Each call must be answered exactly once. The click branches return because deliver_click answers
// for them; the others, scrolling and the token included, fall through to the empty answer at the
// end.
void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const std::string_view name = method;
  if (name == "Activate") return deliver_click(s, platform::MouseButton::Left, call);
  if (name == "SecondaryActivate") return deliver_click(s, platform::MouseButton::Middle, call);
  if (name == "ContextMenu") return deliver_click(s, platform::MouseButton::Right, call);
  if (name == "ProvideXdgActivationToken") {
    const gchar* token = nullptr;
    // "&s" borrows the string from `params`, so it is copied into the State before the call ends.
    // An unusable token also clears an earlier one.
    g_variant_get(params, "(&s)", &token);
    s.activation_token = usable_token(token) ? token : "";
  }
  // Scrolling means nothing to this icon.
  g_dbus_method_invocation_return_value(call, nullptr);
}

// GDBus takes over the returned reference, so the cached variants are handed out with an extra
// one; without it, the first read would free the cache. A null result has to come with `error`
// set.
GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* property, GError** error, gpointer data) {
  auto& s = *static_cast<State*>(data);
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(kItemId);
  if (name == "Title") return g_variant_new_string(kItemTitle);
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") {
    // The icon is set only in create(), so the pixmaps made at the first read stay right for later
    // ones.
    if (!s.pixmaps) s.pixmaps = sink(pixmaps_of(tray_pixmaps(s.icon)));
    return g_variant_ref(s.pixmaps.get());
  }
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
    return g_variant_ref(s.no_pixmaps.get());
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName")
    return g_variant_new_string("");
  if (name == "ToolTip") return g_variant_ref(s.tooltip.get());
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

// The null third entry is the property setter: the item has no writable properties.
const GDBusInterfaceVTable kItemVTable = {item_method, item_property, nullptr, {}};

// A refused or failed registration leaves the icon unshown on that host,
// and the next watcher gets another try. The first failure is worth a line
// on stderr; a host that keeps refusing would only repeat it.
void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the heap copy made in on_watcher_appeared, so it is freed on each path. The State
  // is not touched here, as it may already be gone.
  const std::unique_ptr<std::shared_ptr<bool>> logged(static_cast<std::shared_ptr<bool>*>(data));
  GErrorPtr error;
  const GVariantPtr reply(g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source),
                                                        result, out(error)));
  // Cancelled: the tray is gone.
  if (!error || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) || **logged) return;
  **logged = true;
  std::string line = "korvel: the tray icon could not register with the status notifier watcher: ";
  // Only an error sent by the other side has a remote name. Stripping removes that name from the
  // message, which would otherwise show it twice.
  if (const GCharPtr remote{g_dbus_error_get_remote_error(error.get())}) {
    g_dbus_error_strip_remote_error(error.get());
    line += remote.get();
    line += ": ";
  }
  line += error->message;
  std::replace(line.begin(), line.end(), '\n', ' ');
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// Runs for each new owner of the watcher's name, so a restarted watcher gets the icon again. The
// call goes to `owner`, the unique name, and so reaches that very instance and not a successor.
void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
  const auto& s = *static_cast<const State*>(data);
  g_dbus_connection_call(bus, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", s.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, s.pending.get(), on_registered,
                         new std::shared_ptr<bool>(s.registration_failure_logged));
}

// Blocks until the bus answers. A name held by someone else is no call error but a valid reply
// with another result code, hence the second check. Without the do-not-queue flag the request
// would wait in line for the name.
std::expected<OwnedName, std::string> own_name(GDBusConnection* bus, const std::string& name) {
  GErrorPtr error;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kNameFlagDoNotQueue), vtype("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
  if (!reply) return std::unexpected("cannot own the bus name " + name + ": " + error->message);
  std::uint32_t result = 0;
  g_variant_get(reply.get(), "(u)", &result);
  if (result != kNamePrimaryOwner)
    return std::unexpected("cannot own the bus name " + name + ": it is taken");
  return OwnedName(bus, name);
}

}  // namespace

// --- SniTray ---------------------------------------------------------------

SniTray::SniTray(std::unique_ptr<State> state) : state_(std::move(state)) {}
SniTray::~SniTray() {
  // Off the bus first; then what was sent so far, the answer to the quit
  // item's click among it, is written out before the program ends.
  const GObjectPtr<GDBusConnection> bus = ref(state_->bus.get());
  // Resetting before the flush also gets the name's release request written out. The local
  // reference above keeps the connection alive once the State has dropped its own.
  state_.reset();
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
}

const std::string& SniTray::bus_name() const { return state_->bus_name; }

// Leaves an empty token behind, so one token serves a single activation.
std::string SniTray::take_activation_token() { return std::exchange(state_->activation_token, {}); }

// An early return destroys the half-filled State, which withdraws whatever was already exported or
// owned.
std::expected<std::unique_ptr<SniTray>, std::string> SniTray::create(GDBusConnection* bus,
                                                                     platform::TraySpec spec) {
  static std::atomic<unsigned> instances{0};
  if (bus == nullptr) return std::unexpected(std::string("no session bus for the tray icon"));
  if (!icon_is_whole(spec.icon))
    return std::unexpected(std::string("the tray icon's pixels do not match its size"));

  auto s = std::make_unique<State>();
  s->bus = ref(bus);
  // The process id separates programs and the counter separates trays within one: the second tray
  // of process 4321 gets "org.kde.StatusNotifierItem-4321-2".
  s->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instances);
  s->on_event = std::move(spec.on_event);
  s->icon = spec.icon;
  // An empty array has no element to take its type from, so the type is given explicitly.
  s->no_pixmaps = sink(g_variant_new_array(vtype("(iiay)"), nullptr, 0));
  s->tooltip =
      sink(g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(vtype("(iiay)"), nullptr, 0),
                         spec.tooltip.c_str(), ""));

  // The callbacks keep s.get(). That pointer stays valid when `s` is moved into the SniTray, since
  // only the ownership moves and not the State.
  auto item = ExportedObject::create(s->bus.get(), kItemPath, kItemInterface,
                                     "org.kde.StatusNotifierItem.xml", kItemVTable, s.get());
  if (!item) return std::unexpected(item.error());
  s->item_object = std::move(*item);
  auto menu = DbusMenu::create(s->bus.get(), kMenuPath, spec.menu, std::move(spec.on_menu));
  if (!menu) return std::unexpected(menu.error());
  s->menu = std::move(*menu);
  auto name = own_name(s->bus.get(), s->bus_name);
  if (!name) return std::unexpected(name.error());
  s->owned_name = std::move(*name);

  // Comes last because a host may read the item and its menu as soon as it hears of the name. A
  // watcher already running is reported too, through the main loop, so no separate first
  // registration is needed.
  s->watch = NameWatch(
      g_bus_watch_name_on_connection(s->bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, nullptr, s.get(), nullptr));
  return std::unique_ptr<SniTray>(new SniTray(std::move(s)));
}

}  // namespace korvel::gtk
