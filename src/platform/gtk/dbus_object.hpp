#pragma once
// One D-Bus interface exported on a connection, described by an
// introspection file compiled into the program (src/platform/gtk/dbus/).

#include <gio/gio.h>

#include <embedded.hpp>
#include <expected>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {

class ExportedObject {
 public:
  // `description` is the file that describes `interface`. `data` reaches
  // the vtable's handlers and must outlive the object.
  static std::expected<ExportedObject, std::string> create(GDBusConnection* bus, const char* path,
                                                           const char* interface,
                                                           korvel::ResourceName description,
                                                           const GDBusInterfaceVTable& vtable,
                                                           gpointer data);
  ExportedObject() = default;
  ExportedObject(ExportedObject&& o) noexcept;
  ExportedObject& operator=(ExportedObject&& o) noexcept;
  ~ExportedObject();
  ExportedObject(const ExportedObject&) = delete;
  ExportedObject& operator=(const ExportedObject&) = delete;

 private:
  GObjectPtr<GDBusConnection> bus_;
  GDBusNodeInfoPtr node_;
  guint id_ = 0;
};

}  // namespace korvel::gtk
