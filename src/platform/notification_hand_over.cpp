#include "platform/notification_hand_over.hpp"

#include <utility>

namespace korvel::platform {

void NotificationHandOver::hand_over(DesktopNotification notification) {
  notification.order = raised_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (center_.returns_at_once()) {
    center_.deliver(notification);
    return;
  }
  // The caller (a page's call, the UI thread) is not kept waiting for the
  // desktop.
  pool_.spawn([&center = center_, notification = std::move(notification)] {
    center.deliver(notification);
  });
}

}  // namespace korvel::platform
