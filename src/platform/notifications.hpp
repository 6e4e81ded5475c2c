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
  // Hands the notification over for immediate delivery and waits at most
  // two seconds for the centre to confirm it. Called on task-pool threads;
  // the outcome is not reported.
  virtual void deliver(const DesktopNotification& notification) = 0;
};

}  // namespace korvel::platform
