#include "platform/gtk/sni_tray.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/dbus_object.hpp"
#include "platform/gtk/tray_pixmaps.hpp"

namespace korvel::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "com.korvel.desktop";
constexpr const char* kItemTitle = "Korvel";
constexpr std::uint32_t kMenuVersion = 3;
// The menu never changes, so its layout has a single revision.
constexpr std::uint32_t kLayoutRevision = 1;
constexpr std::uint32_t kNameFlagDoNotQueue = 4;
constexpr std::uint32_t kNamePrimaryOwner = 1;

// --- owners of GLib things -------------------------------------------------

struct VariantUnref {
  void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Takes a new (possibly floating) value.
Variant hold(GVariant* v) { return Variant(g_variant_ref_sink(v)); }

struct ObjectUnref {
  void operator()(gpointer o) const noexcept { g_object_unref(o); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

const GVariantType* vtype(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

class OwnedName {
 public:
  OwnedName() = default;
  OwnedName(GDBusConnection* bus, std::string name) : bus_(bus), name_(std::move(name)) {}
  OwnedName(OwnedName&& o) noexcept
      : bus_(std::exchange(o.bus_, nullptr)), name_(std::move(o.name_)) {}
  OwnedName& operator=(OwnedName&& o) noexcept {
    std::swap(bus_, o.bus_);
    std::swap(name_, o.name_);
    return *this;
  }
  ~OwnedName() {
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

class Cancellation {
 public:
  Cancellation() : c_(g_cancellable_new()) {}
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  ~Cancellation() { g_cancellable_cancel(c_.get()); }
  GCancellable* get() const { return c_.get(); }

 private:
  Object<GCancellable> c_;
};

// --- the icon --------------------------------------------------------------

// The pixmaps as a(iiay): one (iiay) entry each.
GVariant* pixmaps_of(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, vtype("a(iiay)"));
  for (const auto& p : pixmaps) {
    GVariant* data = g_variant_new_fixed_array(vtype("y"), p.argb.data(), p.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(p.width),
                          static_cast<gint32>(p.height), data);
  }
  return g_variant_builder_end(&builder);
}

// dbusmenu labels mark access keys with "_"; a literal one is doubled.
std::string menu_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  const gsize n = g_variant_n_children(array);
  out.reserve(n);
  for (gsize i = 0; i < n; ++i) {
    Variant s(g_variant_get_child_value(array, i));
    out.emplace_back(g_variant_get_string(s.get(), nullptr));
  }
  return out;
}

std::vector<gint32> ints_of(GVariant* array) {
  std::vector<gint32> out;
  const gsize n = g_variant_n_children(array);
  out.reserve(n);
  for (gsize i = 0; i < n; ++i) {
    Variant v(g_variant_get_child_value(array, i));
    out.push_back(g_variant_get_int32(v.get()));
  }
  return out;
}

Variant child(GVariant* tuple, gsize index) {
  return Variant(g_variant_get_child_value(tuple, index));
}

GVariant* int_array(const std::vector<gint32>& values) {
  return g_variant_new_fixed_array(vtype("i"), values.data(), values.size(), sizeof(gint32));
}

}  // namespace

// --- the exported state ----------------------------------------------------

struct SniTray::State {
  Object<GDBusConnection> bus;
  std::string bus_name;
  platform::TraySpec spec;
  std::vector<std::string> labels;
  Variant pixmaps;
  Variant no_pixmaps;
  Variant tooltip;
  // Declared last so they go first: nothing reaches the tray once they are gone.
  ExportedObject item_object;
  ExportedObject menu_object;
  OwnedName owned_name;
  Cancellation pending;
  NameWatch watch;

  bool is_menu_id(gint32 id) const {
    return id >= 0 && static_cast<std::size_t>(id) <= spec.menu.size();
  }

  // The properties of menu entry `id` (0 is the root), limited to `names`
  // unless that is empty.
  GVariant* menu_properties(gint32 id, const std::vector<std::string>& names) const {
    auto wanted = [&](std::string_view name) {
      if (names.empty()) return true;
      for (const auto& n : names)
        if (n == name) return true;
      return false;
    };
    GVariantBuilder b;
    g_variant_builder_init(&b, vtype("a{sv}"));
    if (id == 0) {
      if (!spec.menu.empty() && wanted("children-display"))
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
      const auto index = static_cast<std::size_t>(id - 1);
      if (wanted("type"))
        g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("standard"));
      if (wanted("label"))
        g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(labels[index].c_str()));
      if (wanted("enabled"))
        g_variant_builder_add(&b, "{sv}", "enabled",
                              g_variant_new_boolean(spec.menu[index].enabled ? TRUE : FALSE));
      if (wanted("visible"))
        g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&b);
  }

  GVariant* layout(gint32 id, gint32 depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, vtype("av"));
    if (id == 0 && depth != 0) {
      const gint32 next = depth < 0 ? depth : depth - 1;
      for (std::size_t k = 1; k <= spec.menu.size(); ++k)
        g_variant_builder_add(&children, "v", layout(static_cast<gint32>(k), next, names));
    }
    return g_variant_new("(i@a{sv}av)", id, menu_properties(id, names), &children);
  }

  // Applies one menu event; a click on an enabled item adds its id to
  // `chosen`. False when `id` names no entry.
  bool apply_event(gint32 id, std::string_view event, std::vector<std::string>& chosen) const {
    if (!is_menu_id(id)) return false;
    if (id > 0 && event == "clicked") {
      const auto& item = spec.menu[static_cast<std::size_t>(id - 1)];
      if (item.enabled) chosen.push_back(item.id);
    }
    return true;
  }
};

namespace {

using State = SniTray::State;

void reply_unknown_id(GDBusMethodInvocation* call, gint32 id) {
  g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu item with id %d", id);
}

// Answers first, then runs the handler from copies: the handler may destroy
// the tray.
void deliver_click(const State& s, platform::MouseButton button, GDBusMethodInvocation* call) {
  auto handler = s.spec.on_event;
  g_dbus_method_invocation_return_value(call, nullptr);
  if (handler) handler(platform::TrayClick{button, platform::ButtonState::Up});
}

void deliver_menu(const State& s, std::vector<std::string> chosen, GDBusMethodInvocation* call,
                  GVariant* reply) {
  auto handler = s.spec.on_menu;
  g_dbus_method_invocation_return_value(call, reply);
  if (!handler) return;
  for (const auto& id : chosen) handler(id);
}

void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant*, GDBusMethodInvocation* call, gpointer data) {
  const auto& s = *static_cast<const State*>(data);
  const std::string_view name = method;
  if (name == "Activate") return deliver_click(s, platform::MouseButton::Left, call);
  if (name == "SecondaryActivate") return deliver_click(s, platform::MouseButton::Middle, call);
  if (name == "ContextMenu") return deliver_click(s, platform::MouseButton::Right, call);
  // Scroll and activation tokens mean nothing to this icon.
  g_dbus_method_invocation_return_value(call, nullptr);
}

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* property, GError** error, gpointer data) {
  const auto& s = *static_cast<const State*>(data);
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(kItemId);
  if (name == "Title") return g_variant_new_string(kItemTitle);
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return g_variant_ref(s.pixmaps.get());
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

void menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* call, gpointer data) {
  const auto& s = *static_cast<const State*>(data);
  const std::string_view name = method;

  if (name == "GetLayout") {
    const gint32 parent = g_variant_get_int32(child(params, 0).get());
    const gint32 depth = g_variant_get_int32(child(params, 1).get());
    const auto names = strings_of(child(params, 2).get());
    if (!s.is_menu_id(parent)) return reply_unknown_id(call, parent);
    return g_dbus_method_invocation_return_value(
        call, g_variant_new("(u@(ia{sv}av))", kLayoutRevision, s.layout(parent, depth, names)));
  }

  if (name == "GetGroupProperties") {
    auto ids = ints_of(child(params, 0).get());
    const auto names = strings_of(child(params, 1).get());
    if (ids.empty())
      for (gint32 id = 0; static_cast<std::size_t>(id) <= s.spec.menu.size(); ++id)
        ids.push_back(id);
    GVariantBuilder b;
    g_variant_builder_init(&b, vtype("a(ia{sv})"));
    for (gint32 id : ids)
      if (s.is_menu_id(id))
        g_variant_builder_add(&b, "(i@a{sv})", id, s.menu_properties(id, names));
    return g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
  }

  if (name == "GetProperty") {
    const gint32 id = g_variant_get_int32(child(params, 0).get());
    const std::string property = g_variant_get_string(child(params, 1).get(), nullptr);
    if (!s.is_menu_id(id)) return reply_unknown_id(call, id);
    Variant props = hold(s.menu_properties(id, {property}));
    Variant value(g_variant_lookup_value(props.get(), property.c_str(), nullptr));
    if (!value)
      return g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "menu item %d has no property %s", id,
                                                   property.c_str());
    return g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value.get()));
  }

  if (name == "Event") {
    const gint32 id = g_variant_get_int32(child(params, 0).get());
    const std::string event = g_variant_get_string(child(params, 1).get(), nullptr);
    std::vector<std::string> chosen;
    if (!s.apply_event(id, event, chosen)) return reply_unknown_id(call, id);
    return deliver_menu(s, std::move(chosen), call, nullptr);
  }

  if (name == "EventGroup") {
    Variant events = child(params, 0);
    const gsize n = g_variant_n_children(events.get());
    std::vector<std::string> chosen;
    std::vector<gint32> errors;
    for (gsize i = 0; i < n; ++i) {
      Variant ev(g_variant_get_child_value(events.get(), i));
      const gint32 id = g_variant_get_int32(child(ev.get(), 0).get());
      const std::string event = g_variant_get_string(child(ev.get(), 1).get(), nullptr);
      if (!s.apply_event(id, event, chosen)) errors.push_back(id);
    }
    // Only a group in which no event found its item is an error.
    if (n > 0 && errors.size() == n)
      return g_dbus_method_invocation_return_error_literal(
          call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no event names a menu item");
    return deliver_menu(s, std::move(chosen), call, g_variant_new("(@ai)", int_array(errors)));
  }

  if (name == "AboutToShow") {
    const gint32 id = g_variant_get_int32(child(params, 0).get());
    if (!s.is_menu_id(id)) return reply_unknown_id(call, id);
    return g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
  }

  if (name == "AboutToShowGroup") {
    const auto ids = ints_of(child(params, 0).get());
    std::vector<gint32> errors;
    for (gint32 id : ids)
      if (!s.is_menu_id(id)) errors.push_back(id);
    if (!ids.empty() && errors.size() == ids.size())
      return g_dbus_method_invocation_return_error_literal(
          call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no id names a menu item");
    return g_dbus_method_invocation_return_value(
        call, g_variant_new("(@ai@ai)", int_array({}), int_array(errors)));
  }

  g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "no method %s", method);
}

GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* property, GError** error, gpointer) {
  const std::string_view name = property;
  if (name == "Version") return g_variant_new_uint32(kMenuVersion);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

const GDBusInterfaceVTable kItemVTable = {item_method, item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {menu_method, menu_property, nullptr, {}};

// A refused or failed registration leaves the icon unshown on that host;
// there is no one to tell, and the next watcher gets another try.
void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
  const auto& s = *static_cast<const State*>(data);
  g_dbus_connection_call(bus, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", s.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, s.pending.get(), on_registered, nullptr);
}

std::expected<OwnedName, std::string> own_name(GDBusConnection* bus, const std::string& name) {
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), kNameFlagDoNotQueue), vtype("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
  if (reply == nullptr) {
    Error error(raw);
    return std::unexpected("cannot own the bus name " + name + ": " + error->message);
  }
  Variant held(reply);
  std::uint32_t result = 0;
  g_variant_get(held.get(), "(u)", &result);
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
  Object<GDBusConnection> bus(
      static_cast<GDBusConnection*>(g_object_ref(static_cast<gpointer>(state_->bus.get()))));
  state_.reset();
  g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
}

const std::string& SniTray::bus_name() const { return state_->bus_name; }

std::expected<std::unique_ptr<SniTray>, std::string> SniTray::create(GDBusConnection* bus,
                                                                     platform::TraySpec spec) {
  static std::atomic<unsigned> instances{0};
  if (bus == nullptr) return std::unexpected(std::string("no session bus for the tray icon"));
  if (!icon_is_whole(spec.icon))
    return std::unexpected(std::string("the tray icon's pixels do not match its size"));

  auto s = std::make_unique<State>();
  s->bus.reset(static_cast<GDBusConnection*>(g_object_ref(static_cast<gpointer>(bus))));
  s->bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++instances);
  for (const auto& item : spec.menu) s->labels.push_back(menu_label(item.text));
  s->pixmaps = hold(pixmaps_of(tray_pixmaps(spec.icon)));
  s->no_pixmaps = hold(g_variant_new_array(vtype("(iiay)"), nullptr, 0));
  s->tooltip =
      hold(g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(vtype("(iiay)"), nullptr, 0),
                         spec.tooltip.c_str(), ""));
  s->spec = std::move(spec);
  // The icon's pixels are not the tray's to keep; the pixmaps hold a copy.
  s->spec.icon.rgba = {};

  auto item = ExportedObject::create(s->bus.get(), kItemPath, kItemInterface, kItemVTable, s.get());
  if (!item) return std::unexpected(item.error());
  s->item_object = std::move(*item);
  auto menu = ExportedObject::create(s->bus.get(), kMenuPath, kMenuInterface, kMenuVTable, s.get());
  if (!menu) return std::unexpected(menu.error());
  s->menu_object = std::move(*menu);
  auto name = own_name(s->bus.get(), s->bus_name);
  if (!name) return std::unexpected(name.error());
  s->owned_name = std::move(*name);

  s->watch = NameWatch(
      g_bus_watch_name_on_connection(s->bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, nullptr, s.get(), nullptr));
  return std::unique_ptr<SniTray>(new SniTray(std::move(s)));
}

}  // namespace korvel::gtk
