// What AppKit reports on a window and its web view (moves, resizes, scale,
// focus, closing, appearance, file drags) as the core's window events.

#include "platform/cocoa/window_events.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cocoa/cocoa_window.hpp"
#include "platform/cocoa/geometry.hpp"
#include "platform/cocoa/ns_text.hpp"
#include "platform/cocoa/window_state.hpp"

namespace korvel::cocoa {
namespace {

char appearance_context_tag;

void tell(const WindowHost& host, const std::string& label, const platform::WindowEvent& event) {
  if (const auto& on_event = host.handlers().on_window_event) on_event(label, event);
}

}  // namespace

void* const kAppearanceContext = &appearance_context_tag;

void CocoaWindow::report(const platform::WindowEvent& event) { tell(host_, label_, event); }

void CocoaWindow::report_geometry() {
  const double scale = window_.backingScaleFactor;
  const PointRect content = point_rect([window_ contentRectForFrameRect:window_.frame]);
  // Copies: a handler may close the window and take this object with it.
  const WindowHost& host = host_;
  const std::string label = label_;
  tell(host, label,
       platform::window_events::Moved{top_left_in_pixels(content, primary_height(), scale)});
  tell(host, label, platform::window_events::Resized{size_in_pixels(content, scale)});
}

void CocoaWindow::report_geometry_later() {
  host_.post([&host = host_, label = label_] {
    if (CocoaWindow* window = host.find(label)) window->report_geometry();
  });
}

void CocoaWindow::report_scale() {
  const double scale = window_.backingScaleFactor;
  const PointRect content = point_rect([window_ contentRectForFrameRect:window_.frame]);
  report(platform::window_events::ScaleChanged{scale, size_in_pixels(content, scale)});
}

void CocoaWindow::report_theme() {
  report(platform::window_events::ThemeChanged{theme_of(NSApp.effectiveAppearance)});
}

void CocoaWindow::drag(DragStep step, id<NSDraggingInfo> info) {
  const NSPoint at = [view_ convertPoint:[info draggingLocation] fromView:nil];
  const auto position = point_in_view_pixels(at.x, at.y, NSHeight(view_.bounds), [view_ isFlipped],
                                             window_.backingScaleFactor);
  std::optional<platform::WindowEvent> event;
  switch (step) {
    case DragStep::Entered: {
      std::vector<std::string> paths;
      NSArray* urls = [[info draggingPasteboard]
          readObjectsForClasses:@[ [NSURL class] ]
                        options:@{
                          NSPasteboardURLReadingFileURLsOnlyKey : @(YES)
                        }];
      for (id url in urls) {
        if ([url isKindOfClass:[NSURL class]] && [url isFileURL])
          paths.push_back(text_of([url path]));
      }
      event = drags_.entered(std::move(paths), position);
      break;
    }
    case DragStep::Updated: event = drags_.updated(position); break;
    case DragStep::Dropped: event = drags_.dropped(position); break;
    case DragStep::Left: event = drags_.left(); break;
  }
  if (event) report(*event);
}

}  // namespace korvel::cocoa

@implementation KorvelWindowDelegate
- (void)windowDidMove:(NSNotification*)notification {
  (void)notification;
  if (self.owner) self.owner->report_geometry();
}
- (void)windowDidResize:(NSNotification*)notification {
  (void)notification;
  if (self.owner) self.owner->report_geometry();
}
- (void)windowDidChangeBackingProperties:(NSNotification*)notification {
  (void)notification;
  if (self.owner) self.owner->report_scale();
}
- (void)windowDidBecomeKey:(NSNotification*)notification {
  (void)notification;
  if (self.owner) self.owner->report(korvel::platform::window_events::FocusChanged{true});
}
- (void)windowDidResignKey:(NSNotification*)notification {
  (void)notification;
  if (self.owner) self.owner->report(korvel::platform::window_events::FocusChanged{false});
}
// Nothing here keeps the window open.
- (BOOL)windowShouldClose:(NSWindow*)sender {
  (void)sender;
  if (self.owner) self.owner->report(korvel::platform::window_events::CloseRequested{});
  return YES;
}
- (void)windowWillClose:(NSNotification*)notification {
  (void)notification;
  if (self.owner) self.owner->will_close();
}
- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary<NSKeyValueChangeKey, id>*)change
                       context:(void*)context {
  if (context != korvel::cocoa::kAppearanceContext) {
    [super observeValueForKeyPath:keyPath ofObject:object change:change context:context];
    return;
  }
  if (self.owner) self.owner->report_theme();
}
@end

// Each call goes on to WebKit, which decides what the drop does to the page.
@implementation KorvelWebView
- (NSDragOperation)draggingEntered:(id<NSDraggingInfo>)sender {
  if (self.owner) self.owner->drag(korvel::cocoa::CocoaWindow::DragStep::Entered, sender);
  return [super draggingEntered:sender];
}
- (NSDragOperation)draggingUpdated:(id<NSDraggingInfo>)sender {
  if (self.owner) self.owner->drag(korvel::cocoa::CocoaWindow::DragStep::Updated, sender);
  return [super draggingUpdated:sender];
}
- (void)draggingExited:(id<NSDraggingInfo>)sender {
  if (self.owner) self.owner->drag(korvel::cocoa::CocoaWindow::DragStep::Left, sender);
  [super draggingExited:sender];
}
- (BOOL)performDragOperation:(id<NSDraggingInfo>)sender {
  if (self.owner) self.owner->drag(korvel::cocoa::CocoaWindow::DragStep::Dropped, sender);
  return [super performDragOperation:sender];
}
// A session that ends with neither an exit nor a drop here (the drop
// refused) still ends the drag.
- (void)draggingEnded:(id<NSDraggingInfo>)sender {
  if (self.owner) self.owner->drag(korvel::cocoa::CocoaWindow::DragStep::Left, sender);
  if ([WKWebView instancesRespondToSelector:_cmd]) [super draggingEnded:sender];
}
@end
