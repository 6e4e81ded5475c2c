#pragma once
// The notification centre over the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). What no service took
// waits in a NotificationBacklog until one appears on the bus.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/notifications.hpp"

namespace korvel::gtk {

class FdoNotificationCenter final : public platform::NotificationCenter {
 public:
  // `bus` is borrowed (a reference is taken). It may be null when there is no
  // session bus; deliveries then go nowhere. The service's signals, its
  // replies and its coming and going are dispatched on the global default
  // main context, so that context must be iterated (GTK's main loop does
  // it) for clicks, dismissals and the notifications kept to be seen to.
  // Made on a thread without a thread-default context of its own.
  explicit FdoNotificationCenter(GDBusConnection* bus);
  ~FdoNotificationCenter() override;
  FdoNotificationCenter(const FdoNotificationCenter&) = delete;
  FdoNotificationCenter& operator=(const FdoNotificationCenter&) = delete;

  // Sends Notify, or keeps the notification, and returns at once; the
  // service's reply is handled on the default main context whenever it
  // comes, so a hung service holds no thread. Any thread that has no
  // thread-default main context of its own.
  void deliver(const platform::DesktopNotification& notification) override;
  bool returns_at_once() const override { return true; }

  // What the centre has noted so far.
  struct Notes {
    unsigned delivered = 0;  // confirmed by the service
    unsigned activated = 0;
    unsigned dismissed = 0;
    std::vector<std::uint32_t> shown;  // the service's ids of ours still open, ascending
    std::size_t kept = 0;  // waiting for a service
  };
  Notes notes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvel::gtk
