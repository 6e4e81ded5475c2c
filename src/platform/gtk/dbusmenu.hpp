#pragma once
// The tray's menu on the session bus: com.canonical.dbusmenu answered from
// a DbusMenuModel, with the GVariants built and read here.

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/gtk/dbus_object.hpp"
#include "platform/gtk/dbusmenu_model.hpp"
#include "platform/tray.hpp"

namespace korvel::gtk {

// Threads: as for SniTray; `on_menu` runs on the context that was the
// thread default at create() and may destroy the menu.
class DbusMenu {
 public:
  using Handler = std::function<void(const std::string& item_id)>;

  static std::expected<std::unique_ptr<DbusMenu>, std::string> create(
      GDBusConnection* bus, const char* path, std::span<const platform::MenuItemSpec> items,
      Handler on_menu);
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  static constexpr const char* kInterface = "com.canonical.dbusmenu";

 private:
  DbusMenu(std::span<const platform::MenuItemSpec> items, Handler on_menu);
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                        gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError** error, gpointer data);

  DbusMenuModel model_;
  Handler on_menu_;
  // Last, so it goes first: no call reaches a half-destroyed menu.
  ExportedObject object_;
};

}  // namespace korvel::gtk
