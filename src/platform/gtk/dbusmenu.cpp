// The tray's menu on the session bus (com.canonical.dbusmenu).
#include "platform/gtk/dbusmenu.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {
namespace {

// Answers a tray host's calls by turning GVariant arguments into plain values, asking the model,
// and packing what it says into the reply's GVariant type. create() builds the menu and only then
// exports it; from there GDBus calls on_method and on_property. Small readers and builders do the
// conversion, on_method picks a branch by method name, and each call gets exactly one answer, a
// value or an error. Chosen items reach the program's handler only after that answer.
constexpr std::uint32_t kMenuVersion = 3;

const GVariantType* vtype(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

// Owns the new reference that g_variant_get_child_value returns. Neither the index nor the type is
// checked here or in the readers below: they rely on GDBus, which rejects arguments that do not
// match the introspection data before on_method runs.
GVariantPtr child(GVariant* tuple, gsize index) {
  return GVariantPtr(g_variant_get_child_value(tuple, index));
}

std::int32_t int_at(GVariant* tuple, gsize index) {
  return g_variant_get_int32(child(tuple, index).get());
}

// Copies the text, because the child it points into is released when the statement ends.
std::string string_at(GVariant* tuple, gsize index) {
  return g_variant_get_string(child(tuple, index).get(), nullptr);
}

// The array at `index`, each element read with `read`.
template <auto Read>
auto array_at(GVariant* tuple, gsize index) {
  const GVariantPtr array = child(tuple, index);
  std::vector<decltype(Read(array.get(), 0))> out;
  const gsize n = g_variant_n_children(array.get());
  out.reserve(n);
  for (gsize i = 0; i < n; ++i) out.push_back(Read(array.get(), i));
  return out;
}

std::vector<std::string> strings_at(GVariant* tuple, gsize index) {
  return array_at<string_at>(tuple, index);
}

std::vector<std::int32_t> ints_at(GVariant* tuple, gsize index) {
  return array_at<int_at>(tuple, index);
}

// The values are copied, so the vector may go right after. An empty one still gives a value of
// type ai.
GVariant* int_array(const std::vector<std::int32_t>& values) {
  return g_variant_new_fixed_array(vtype("i"), values.data(), values.size(), sizeof(std::int32_t));
}

// Returns a floating reference, which the container it is put into takes over; properties_of and
// node_of do the same.
GVariant* value_of(const DbusMenuModel::Value& value) {
  if (const bool* b = std::get_if<bool>(&value)) return g_variant_new_boolean(*b ? TRUE : FALSE);
  return g_variant_new_string(std::get<std::string>(value).c_str());
}

GVariant* properties_of(const DbusMenuModel::Properties& properties) {
  GVariantBuilder b;
  g_variant_builder_init(&b, vtype("a{sv}"));
  for (const auto& [name, value] : properties)
    g_variant_builder_add(&b, "{sv}", name.c_str(), value_of(value));
  return g_variant_builder_end(&b);
}

// Works depth first: each child becomes a complete (ia{sv}av) value, boxed in a variant because a
// D-Bus type cannot contain itself. A leaf gets an empty av. Passing &children to g_variant_new
// also ends that builder, so it needs no g_variant_builder_end.
GVariant* node_of(const DbusMenuModel::Node& node) {
  GVariantBuilder children;
  g_variant_builder_init(&children, vtype("av"));
  for (const auto& c : node.children) g_variant_builder_add(&children, "v", node_of(c));
  return g_variant_new("(i@a{sv}av)", node.id, properties_of(node.properties), &children);
}

void refuse(GDBusMethodInvocation* call, const std::string& why) {
  g_dbus_method_invocation_return_error_literal(call, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                why.c_str());
}

}  // namespace

DbusMenu::DbusMenu(std::span<const platform::MenuItemSpec> items, Handler on_menu)
    : model_(items), on_menu_(std::move(on_menu)) {}

std::expected<std::unique_ptr<DbusMenu>, std::string> DbusMenu::create(
    GDBusConnection* bus, const char* path, std::span<const platform::MenuItemSpec> items,
    Handler on_menu) {
  static const GDBusInterfaceVTable vtable = {
      &DbusMenu::on_method, &DbusMenu::on_property, nullptr, {}};
  // On the heap before the export, because the registration keeps this address as the handlers'
  // data.
  std::unique_ptr<DbusMenu> menu(new DbusMenu(items, std::move(on_menu)));
  auto object = ExportedObject::create(bus, path, kInterface, "com.canonical.dbusmenu.xml", vtable,
                                       menu.get());
  if (!object) return std::unexpected(object.error());
  menu->object_ = std::move(*object);
  return menu;
}

void DbusMenu::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                         gpointer data) {
  const auto& self = *static_cast<const DbusMenu*>(data);
  const DbusMenuModel& model = self.model_;
  const std::string_view name = method;

  // Answers first, then runs the handler from a copy: it may destroy the menu.
  auto deliver = [&](const std::vector<std::string>& chosen, GVariant* reply) {
    // The copy keeps the function alive if the handler destroys the menu, and on_menu_ with it.
    // `chosen` belongs to the calling branch, so the loop can still go on.
    auto handler = self.on_menu_;
    g_dbus_method_invocation_return_value(call, reply);
    if (!handler) return;
    for (const auto& id : chosen) handler(id);
  };

  if (name == "GetLayout") {
    const auto names = strings_at(params, 2);
    const auto node = model.layout(int_at(params, 0), int_at(params, 1), names);
    if (!node) return refuse(call, node.error());
    return g_dbus_method_invocation_return_value(
        call, g_variant_new("(u@(ia{sv}av))", model.revision(), node_of(*node)));
  }

  if (name == "GetGroupProperties") {
    const auto ids = ints_at(params, 0);
    const auto names = strings_at(params, 1);
    GVariantBuilder b;
    g_variant_builder_init(&b, vtype("a(ia{sv})"));
    for (const auto& [id, properties] : model.group_properties(ids, names))
      g_variant_builder_add(&b, "(i@a{sv})", id, properties_of(properties));
    return g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &b));
  }

  if (name == "GetProperty") {
    const auto value = model.property(int_at(params, 0), string_at(params, 1));
    if (!value) return refuse(call, value.error());
    return g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value_of(*value)));
  }

  if (name == "Event") {
    const auto chosen = model.event(int_at(params, 0), string_at(params, 1));
    if (!chosen) return refuse(call, chosen.error());
    // A null reply is sent as the empty tuple: Event returns no values.
    return deliver(*chosen, nullptr);
  }

  if (name == "EventGroup") {
    const GVariantPtr list = child(params, 0);
    std::vector<DbusMenuModel::Event> events;
    const gsize n = g_variant_n_children(list.get());
    events.reserve(n);
    for (gsize i = 0; i < n; ++i) {
      const GVariantPtr event = child(list.get(), i);
      events.push_back({int_at(event.get(), 0), string_at(event.get(), 1)});
    }
    const auto done = model.event_group(events);
    if (!done) return refuse(call, done.error());
    // `unknown` goes back to the caller and `chosen` to the handler: with two chosen ids the
    // caller gets its one reply, then the handler runs twice.
    return deliver(done->chosen, g_variant_new("(@ai)", int_array(done->unknown)));
  }

  if (name == "AboutToShow") {
    const auto update = model.about_to_show(int_at(params, 0));
    if (!update) return refuse(call, update.error());
    return g_dbus_method_invocation_return_value(call,
                                                 g_variant_new("(b)", *update ? TRUE : FALSE));
  }

  if (name == "AboutToShowGroup") {
    const auto updates = model.about_to_show_group(ints_at(params, 0));
    if (!updates) return refuse(call, updates.error());
    return g_dbus_method_invocation_return_value(
        call, g_variant_new("(@ai@ai)", int_array(updates->needed), int_array(updates->unknown)));
  }

  // Reached only when no name matched, as each branch above returns. Without an answer the caller
  // would wait for its timeout.
  g_dbus_method_invocation_return_error(call, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "no method %s", method);
}

GVariant* DbusMenu::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError** error, gpointer) {
  const std::string_view name = property;
  if (name == "Version") return g_variant_new_uint32(kMenuVersion);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // A null pointer with length 0 is allowed here and gives an empty array of strings.
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // GDBus needs the error set whenever a getter returns null.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace korvel::gtk
