#pragma once
// The desktop's notification centre.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvel::platform {

// What the program hands to the desktop for one notification.
struct DesktopNotification {
  std::string identity;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<std::string> icon;
  std::optional<std::string> sound;
  // The order in which pages raised it, counted from 1 in each run: the
  // deliveries run on several threads and may reach the desktop in another.
  std::uint64_t order = 0;
  bool operator==(const DesktopNotification&) const = default;
};

// The longest a delivery may hold its task-pool thread.
inline constexpr std::chrono::seconds kMaxDeliveryWait{2};

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  // Hands the notification to the desktop for immediate delivery. Called on
  // a task-pool thread, which it gives back within kMaxDeliveryWait however
  // the desktop behaves: it may return at once and let the desktop confirm
  // later, or wait for the confirmation up to that long. The outcome is not
  // reported, and clicks or dismissals never reach a page.
  virtual void deliver(const DesktopNotification& notification) = 0;
  // True for a centre whose deliver() only starts the delivery and never
  // waits: it is then called on the thread of the page's call (any thread),
  // without the hand-over to the task pool, which is most of the way from
  // the page to the desktop on a busy machine.
  virtual bool returns_at_once() const { return false; }
};

}  // namespace korvel::platform
