#pragma once
// The Objective-C classes through which AppKit reports on a window and its
// web view (window_events.mm). For the Objective-C++ files only.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

namespace korvel::cocoa {

class CocoaWindow;

// Tells the window delegate's appearance observation from its superclass's.
extern void* const kAppearanceContext;

}  // namespace korvel::cocoa

// Each forwards to a C++ owner that outlives it or clears it first.

@interface KorvelWindowDelegate : NSObject <NSWindowDelegate>
@property(nonatomic, assign) korvel::cocoa::CocoaWindow* owner;
@end

// The web view, watching the drags over it on their way to WebKit.
@interface KorvelWebView : WKWebView
@property(nonatomic, assign) korvel::cocoa::CocoaWindow* owner;
@end
