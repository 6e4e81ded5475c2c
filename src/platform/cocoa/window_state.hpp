#pragma once
// AppKit's screens and appearances in the core's terms, shared by the
// window files (window_state.mm). For the Objective-C++ files only.

#import <AppKit/AppKit.h>

#include "platform/cocoa/geometry.hpp"
#include "settings/settings.hpp"

namespace korvel::cocoa {

// Dark for the dark appearances, their high-contrast and vibrant kinds too.
settings::Theme theme_of(NSAppearance* appearance);

// The height in points of the screen with the menu bar; 0 with no screen.
double primary_height();

PointRect point_rect(NSRect rect);

}  // namespace korvel::cocoa
