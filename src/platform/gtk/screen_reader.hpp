#pragma once
// Whether a screen reader began to listen after the pages' web processes
// started. The engine's sandbox lets a web process ask the accessibility
// registry once, as it starts, which events are listened to, but its bus
// proxy drops the registry's later EventListenerRegistered signals (the
// engine's rule for them names the signal where the registry's bus name
// belongs), so a screen reader that starts later hears nothing from the
// pages until their processes are replaced.

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace korvel::gtk {

// Follows the session bus's org.a11y.Status and the registry on the
// accessibility bus while it lives. `started` runs on the main loop, once
// per burst, when the status turns on (IsEnabled or ScreenReaderEnabled)
// or, while it is on, a listener the registry had not had registers:
// the first reading and the listeners already there are what the running
// web processes learnt as they started.
class ScreenReaderWatch {
 public:
  ScreenReaderWatch(GDBusConnection* session, std::function<void()> started);
  ~ScreenReaderWatch();
  ScreenReaderWatch(const ScreenReaderWatch&) = delete;
  ScreenReaderWatch& operator=(const ScreenReaderWatch&) = delete;

  // A screen reader's listeners come in a burst as it starts; the pages
  // are replaced once, this long after the last of it.
  static constexpr guint kSettleMs = 1000;

 private:
  void read_status();
  void status_read(GVariant* properties, bool baseline);
  void connect_registry();
  void registry_connected(GObjectPtr<GDBusConnection> bus);
  void arm();
  void drop_registry();
  static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data);
  static void on_vanished(GDBusConnection*, const gchar*, gpointer data);
  static void on_status_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data);
  static void on_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data);

  GObjectPtr<GDBusConnection> session_;
  std::function<void()> started_;
  GObjectPtr<GCancellable> cancel_;  // every call on its way
  guint watch_ = 0;
  guint status_subscription_ = 0;
  bool known_ = false;  // the status has been read once
  bool is_enabled_ = false;
  bool screen_reader_ = false;
  GObjectPtr<GDBusConnection> registry_bus_;  // the accessibility bus
  guint registry_subscription_ = 0;
  std::set<std::string> listeners_;  // bus names that registered listeners
  SourceId settle_;
};

}  // namespace korvel::gtk
