#pragma once
// The desktop's notification centre.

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
  bool operator==(const DesktopNotification&) const = default;
};

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  // Hands the notification over for immediate delivery and returns within
  // two seconds, whether or not the desktop has confirmed it by then: a
  // desktop that does not answer must not hold the task pool. Called on
  // task-pool threads; the outcome is not reported.
  virtual void deliver(const DesktopNotification& notification) = 0;
};

}  // namespace korvel::platform
