#pragma once
// The parts of the macOS backend that make_backend() puts together; plain
// C++ so that the Objective-C++ stays behind it.

#include <memory>
#include <string>

#include "platform/directories.hpp"
#include "platform/notifications.hpp"

namespace korvel::cocoa {

// NSUserNotificationCenter; without one (a program outside an application
// bundle) every delivery returns at once and shows nothing.
std::unique_ptr<platform::NotificationCenter> make_notification_center();

// The system's folder lookups, worked out by locate_macos().
std::unique_ptr<platform::Directories> make_directories();

}  // namespace korvel::cocoa
