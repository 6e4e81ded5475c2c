// The status item (the tray): its button, its menu and the clicks on it.

#include <string>
#include <utility>

#include "platform/cocoa/cocoa_application.hpp"
#include "platform/cocoa/ns_text.hpp"
#include "platform/cocoa/tray_clicks.hpp"
#include "platform/cocoa/window_icons.hpp"

// Forwards to a C++ owner that outlives it or clears it first.
@interface KorvelStatusTarget : NSObject
@property(nonatomic, assign) korvel::cocoa::CocoaApp* owner;
@property(nonatomic, strong) NSMenu* menu;
- (void)statusItemClicked:(id)sender;
- (void)menuItemChosen:(NSMenuItem*)sender;
@end

namespace korvel::cocoa {

std::expected<void, std::string> CocoaApp::build_tray(platform::TraySpec spec) {
  tray_ = std::move(spec);
  NSStatusBar* bar = NSStatusBar.systemStatusBar;
  status_item_ = [bar statusItemWithLength:NSSquareStatusItemLength];
  NSStatusBarButton* button = status_item_.button;
  if (button == nil) return std::unexpected(std::string("the status bar gave no button"));
  NSImage* image = image_from_rgba(tray_.icon, bar.thickness);
  if (image == nil) return std::unexpected(std::string("the tray icon has no pixels"));
  button.image = image;
  button.toolTip = ns_text(tray_.tooltip);

  status_target_ = [[KorvelStatusTarget alloc] init];
  status_target_.owner = this;
  NSMenu* menu = [[NSMenu alloc] initWithTitle:@""];
  menu.autoenablesItems = NO;
  for (const auto& item : tray_.menu) {
    NSMenuItem* entry = [[NSMenuItem alloc] initWithTitle:ns_text(item.text)
                                                   action:@selector(menuItemChosen:)
                                            keyEquivalent:@""];
    entry.target = status_target_;
    entry.representedObject = ns_text(item.id);
    entry.enabled = item.enabled;
    [menu addItem:entry];
  }
  // The menu is not the item's own: a click must reach the handler as
  // well as open the menu.
  status_target_.menu = menu;
  button.target = status_target_;
  button.action = @selector(statusItemClicked:);
  [button sendActionOn:NSEventMaskLeftMouseDown | NSEventMaskLeftMouseUp |
                       NSEventMaskRightMouseDown | NSEventMaskRightMouseUp |
                       NSEventMaskOtherMouseDown | NSEventMaskOtherMouseUp];
  NSTrackingArea* tracking = [[NSTrackingArea alloc]
      initWithRect:NSZeroRect
           options:NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways |
                   NSTrackingInVisibleRect
             owner:status_target_
          userInfo:nil];
  [button addTrackingArea:tracking];
  return {};
}

void CocoaApp::tray_mouse(MouseEventKind kind, long button, long clicks) {
  if (auto event = tray_event(kind, button, clicks); event && tray_.on_event)
    tray_.on_event(*event);
  // Left and right presses open the menu, as status items do.
  if (kind == MouseEventKind::Down && (button == 0 || button == 1) && status_item_ != nil) {
    NSStatusBarButton* view = status_item_.button;
    [status_target_.menu popUpMenuPositioningItem:nil
                                       atLocation:NSMakePoint(0, NSHeight(view.bounds) + 4)
                                           inView:view];
  }
}

void CocoaApp::tray_menu(const std::string& id) {
  if (tray_.on_menu) tray_.on_menu(id);
}

}  // namespace korvel::cocoa

@implementation KorvelStatusTarget
- (void)statusItemClicked:(id)sender {
  (void)sender;
  NSEvent* event = NSApp.currentEvent;
  if (event == nil || !self.owner) return;
  using Kind = korvel::cocoa::MouseEventKind;
  Kind kind;
  switch (event.type) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown: kind = Kind::Down; break;
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp: kind = Kind::Up; break;
    default: return;
  }
  self.owner->tray_mouse(kind, static_cast<long>(event.buttonNumber),
                         static_cast<long>(event.clickCount));
}
- (void)menuItemChosen:(NSMenuItem*)sender {
  NSString* identifier = sender.representedObject;
  if (self.owner && identifier) self.owner->tray_menu(korvel::cocoa::text_of(identifier));
}
- (void)mouseEntered:(NSEvent*)event {
  (void)event;
  if (self.owner) self.owner->tray_mouse(korvel::cocoa::MouseEventKind::Entered, 0, 0);
}
- (void)mouseMoved:(NSEvent*)event {
  (void)event;
  if (self.owner) self.owner->tray_mouse(korvel::cocoa::MouseEventKind::Moved, 0, 0);
}
- (void)mouseExited:(NSEvent*)event {
  (void)event;
  if (self.owner) self.owner->tray_mouse(korvel::cocoa::MouseEventKind::Exited, 0, 0);
}
@end
