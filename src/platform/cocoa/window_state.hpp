#pragma once
// AppKit's screens, appearances and pointer in the core's terms, shared by
// the window files and the application (window_state.mm). For the
// Objective-C++ files only.

#import <AppKit/AppKit.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.hpp"
#include "platform/cocoa/geometry.hpp"
#include "settings/settings.hpp"

namespace korvel::cocoa {

// Dark for the dark appearances, their high-contrast and vibrant kinds too.
settings::Theme theme_of(NSAppearance* appearance);

// The height in points of the screen with the menu bar; 0 with no screen.
double primary_height();

PointRect point_rect(NSRect rect);

// The screens, the one with the menu bar first, and the pointer.
std::vector<platform::Monitor> screen_monitors();
std::optional<platform::Monitor> screen_primary_monitor();
std::expected<platform::PhysicalPosition, std::string> pointer_position();

}  // namespace korvel::cocoa
