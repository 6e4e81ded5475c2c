#pragma once
// The tray icon on Linux desktops: a StatusNotifierItem with a
// com.canonical.dbusmenu menu, exported over the session bus with GDBus.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/tray.hpp"

namespace korvel::gtk {

// One exported tray icon. It owns the bus name
// "org.kde.StatusNotifierItem-<pid>-<n>" (n counts the icons this process has
// built, from 1), the item at /StatusNotifierItem and its menu at /MenuBar,
// and registers itself with org.kde.StatusNotifierWatcher whenever a watcher
// is (or later comes) on the bus. Destroying it takes all of that off the bus.
// The first registration a watcher refuses or fails is reported on stderr.
//
// Threads: the bus delivers method calls, watcher changes and therefore
// spec.on_menu and spec.on_event on the thread whose thread-default
// GMainContext was current when create() was called (the UI thread); that
// context must be iterated for the tray to answer. Create and destroy the
// tray on that thread. A handler may destroy the tray.
//
// Menu items carry their text, enabled state and position; accelerators are
// not exported, since tray menus show no shortcuts.
class SniTray {
 public:
  // Fails only when the item or its menu cannot be exported, the bus name
  // cannot be owned, or the icon's pixels do not match its size. A missing
  // watcher is not a failure.
  static std::expected<std::unique_ptr<SniTray>, std::string> create(GDBusConnection* bus,
                                                                     platform::TraySpec spec);
  ~SniTray();
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // The well-known name the item is registered under.
  const std::string& bus_name() const;

  // The xdg-activation token the tray host handed with
  // ProvideXdgActivationToken (KDE Plasma's does before Activate), for the
  // click or menu choice now being handled; empty once taken, or where none
  // came or it was unusable (see usable_token).
  std::string take_activation_token();

  struct State;

 private:
  explicit SniTray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korvel::gtk
