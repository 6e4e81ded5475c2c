// A D-Bus interface exported from its introspection file.
#include "platform/gtk/dbus_object.hpp"

#include <string_view>
#include <utility>

namespace korvel::gtk {

// Parses embedded introspection XML, registers one of its interfaces at a path, and ends that
// registration when the object goes. Each failure returns a message while id_ is still 0, so the
// half-filled object is destroyed without touching the bus.
std::expected<ExportedObject, std::string> ExportedObject::create(
    GDBusConnection* bus, const char* path, const char* interface, korvel::ResourceName description,
    const GDBusInterfaceVTable& vtable, gpointer data) {
  const std::string file(description.name());
  const std::string_view xml = korvel::embedded(description);
  ExportedObject out;
  GErrorPtr error;
  // The embedded bytes end in a NUL, so the view is a C string.
  out.node_.reset(g_dbus_node_info_new_for_xml(xml.data(), gtk::out(error)));
  if (!out.node_) return std::unexpected(std::string("tray interfaces: ") + error->message);
  GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(out.node_.get(), interface);
  if (info == nullptr)
    return std::unexpected("tray interfaces: " + file + " does not describe " + interface);
  out.id_ =
      g_dbus_connection_register_object(bus, path, info, &vtable, data, nullptr, gtk::out(error));
  if (out.id_ == 0)
    return std::unexpected(std::string("cannot export the tray's ") + interface + " at " + path +
                           ": " + error->message);
  // The destructor unregisters id_ on this connection, so both are set by the time the object is
  // handed out.
  out.bus_ = ref(bus);
  return out;
}

// Zeroing the source's id leaves one owner, so the registration is ended once.
ExportedObject::ExportedObject(ExportedObject&& o) noexcept
    : bus_(std::move(o.bus_)), node_(std::move(o.node_)), id_(std::exchange(o.id_, 0)) {}

// The swap hands the old registration to `o`, which ends it when it is destroyed.
ExportedObject& ExportedObject::operator=(ExportedObject&& o) noexcept {
  std::swap(bus_, o.bus_);
  std::swap(node_, o.node_);
  std::swap(id_, o.id_);
  return *this;
}

ExportedObject::~ExportedObject() {
  if (id_ != 0) g_dbus_connection_unregister_object(bus_.get(), id_);
}

}  // namespace korvel::gtk
