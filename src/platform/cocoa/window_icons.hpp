#pragma once
// The application's icon as AppKit images; for the Objective-C++ files only.

#import <AppKit/AppKit.h>

#include "settings/settings.hpp"

namespace korvel::cocoa {

// The compiled-in pixels as an image of `points` points a side; nil when
// the icon has fewer pixels than its size says.
NSImage* image_from_rgba(const settings::AppIcon& icon, double points);

}  // namespace korvel::cocoa
