#pragma once
// The macOS desktop notifications, behind plain C++ so that make_backend()
// needs none of the Objective-C++.

#include <memory>

#include "platform/notifications.hpp"

namespace korvel::cocoa {

// NSUserNotificationCenter; without one (a program outside an application
// bundle) every delivery returns at once and shows nothing.
std::unique_ptr<platform::NotificationCenter> make_notification_center();

}  // namespace korvel::cocoa
