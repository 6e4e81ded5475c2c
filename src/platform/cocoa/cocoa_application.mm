// The macOS backend's application: AppKit's loop and the work posted to
// it, the system's network and wake reports, and make_backend().

#include "platform/make_backend.hpp"

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <Network/Network.h>
#include <dispatch/dispatch.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/cocoa/cocoa_application.hpp"
#include "platform/cocoa/cocoa_directories.hpp"
#include "platform/cocoa/cocoa_notifications.hpp"
#include "platform/cocoa/menu_bar.hpp"
#include "platform/cocoa/ns_text.hpp"
#include "platform/cocoa/opener_commands.hpp"
#include "platform/cocoa/window_icons.hpp"
#include "platform/process_launcher.hpp"

// Forwards to a C++ owner that outlives it or clears it first.
@interface KorvelAppDelegate : NSObject <NSApplicationDelegate>
@property(nonatomic, assign) korvel::cocoa::CocoaApp* owner;
@end

namespace korvel::cocoa {
namespace {

// WKProcessPool is deprecated from macOS 12 on, where every web view of a
// program is in one pool whatever it is given; before, it is what puts the
// web views in one (cocoa_window.mm gives it to each).
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
WKProcessPool* new_process_pool() { return [[WKProcessPool alloc] init]; }
#pragma clang diagnostic pop

}  // namespace

std::expected<void, std::string> CocoaApp::build(const settings::AppSettings& s) {
  [NSApplication sharedApplication];
  delegate_ = [[KorvelAppDelegate alloc] init];
  delegate_.owner = this;
  NSApp.delegate = delegate_;  // weak: delegate_ keeps it
  [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
  install_menu_bar(s.product_name);
  process_pool_ = new_process_pool();
  if (NSImage* icon = image_from_rgba(s.icon, 512)) NSApp.applicationIconImage = icon;
  if (@available(macOS 11.3, *)) {
    WindowHost& host = *this;
    downloads_ = std::make_unique<Downloads>(host);
  }
  return {};
}

bool CocoaApp::start_loop() {
  alive_ = std::make_shared<bool>(true);
  // App Nap would delay the pages' timers while no window is in front.
  activity_ = [NSProcessInfo.processInfo
      beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                        reason:@"Price alerts arrive on time"];
  watch_system();
  return true;
}

void CocoaApp::run_loop() {
  running_ = true;
  [NSApp run];
  running_ = false;
}

void CocoaApp::after_loop() {
  alive_.reset();  // timers still armed do nothing
  unwatch_system();
  if (@available(macOS 11.3, *)) {
    if (downloads_) downloads_->end();
  }
  [NSProcessInfo.processInfo endActivity:activity_];
  activity_ = nil;
}

void CocoaApp::close_at_end(CocoaWindow& left) {
  auto handle = windows_.remove(left.label());
  NSWindow* window = handle->window();
  handle->detach();
  [window close];
}

void CocoaApp::after_windows() {
  if (status_item_ != nil) [NSStatusBar.systemStatusBar removeStatusItem:status_item_];
  status_item_ = nil;
}

void CocoaApp::open_window(CocoaWindow& window, const platform::WindowSpec& spec) {
  window.opened();
  window.load_url(spec.url);
}

void CocoaApp::post(std::function<void()> work) {
  // The main queue is serial: work runs in the order it was posted.
  dispatch_async(dispatch_get_main_queue(), ^{
    platform::run_posted_work(work);
  });
}

void CocoaApp::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  std::weak_ptr<bool> alive = alive_;
  const std::int64_t after = std::chrono::nanoseconds(delay).count();
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, after), dispatch_get_main_queue(), ^{
    if (alive.lock()) platform::run_posted_work(work);
  });
}

void CocoaApp::exit(int status) {
  post([this, status] {
    if (!running_ || stopping_) return;
    exit_status_ = status;
    stop_loop();
  });
}

void CocoaApp::cascade(NSWindow* window) {
  cascade_point_ = [window cascadeTopLeftFromPoint:cascade_point_];
}

void CocoaApp::forget(CocoaWindow& closing) {
  const std::string label = closing.label();  // `closing` goes with the handle
  auto handle = windows_.remove(label);
  if (!handle) return;
  handle->detach();
  // AppKit is still closing the window: it lives until the next turn.
  NSWindow* closed = handle->window();
  dispatch_async(dispatch_get_main_queue(), ^{
    (void)closed;
  });
  handle.reset();
  if (handlers_.on_window_event)
    handlers_.on_window_event(label, platform::window_events::Destroyed{});
}

void CocoaApp::activated_again() {
  if (ready_ && handlers_.on_activated_again) handlers_.on_activated_again();
}

void CocoaApp::watch_system() {
  path_monitor_ = nw_path_monitor_create();
  nw_path_monitor_set_queue(path_monitor_, dispatch_get_main_queue());
  std::weak_ptr<bool> alive = alive_;
  __block bool first = true;
  nw_path_monitor_set_update_handler(path_monitor_, ^(nw_path_t path) {
    // The first update tells how things are at the start.
    const bool was_first = std::exchange(first, false);
    if (was_first || !alive.lock() || nw_path_get_status(path) != nw_path_status_satisfied) return;
    system_event(platform::SystemEvent::NetworkAvailable);
  });
  nw_path_monitor_start(path_monitor_);
  wake_observer_ = [NSWorkspace.sharedWorkspace.notificationCenter
      addObserverForName:NSWorkspaceDidWakeNotification
                  object:nil
                   queue:NSOperationQueue.mainQueue
              usingBlock:^(NSNotification* note) {
                (void)note;
                if (alive.lock()) system_event(platform::SystemEvent::Resumed);
              }];
}

void CocoaApp::unwatch_system() {
  if (path_monitor_ != nil) nw_path_monitor_cancel(path_monitor_);
  path_monitor_ = nil;
  if (wake_observer_ != nil)
    [NSWorkspace.sharedWorkspace.notificationCenter removeObserver:wake_observer_];
  wake_observer_ = nil;
}

void CocoaApp::system_event(platform::SystemEvent event) {
  if (handlers_.on_system_event) handlers_.on_system_event(event);
}

void CocoaApp::stop_loop() {
  stopping_ = true;
  [NSApp stop:nil];
  NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                     location:NSZeroPoint
                                modifierFlags:0
                                    timestamp:0
                                 windowNumber:0
                                      context:nil
                                      subtype:0
                                        data1:0
                                        data2:0];
  [NSApp postEvent:wake atStart:YES];
}

}  // namespace korvel::cocoa

@implementation KorvelAppDelegate
// The core decides when the program ends.
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
  (void)sender;
  return NO;
}
// Quit from the menu bar (or the Dock) ends the loop as the tray's quit
// does, so that the core finishes and the status is its own.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  if (self.owner) self.owner->exit(0);
  return NSTerminateCancel;
}
// The Dock icon clicked, or the bundle opened again while running.
- (BOOL)applicationShouldHandleReopen:(NSApplication*)sender hasVisibleWindows:(BOOL)visible {
  (void)sender, (void)visible;
  if (self.owner) self.owner->activated_again();
  return NO;
}
@end

namespace korvel::platform {

// The macOS backend: AppKit windows with WKWebViews, the status item, the
// user-notification centre, /usr/bin/open and the system's folders.
Backend make_backend() {
  Backend backend;
  auto app = std::make_unique<cocoa::CocoaApp>();
  backend.tray = app.get();
  backend.app = std::move(app);
  NSBundle* webkit = [NSBundle bundleForClass:[WKWebView class]];
  id version = webkit.infoDictionary[@"CFBundleShortVersionString"];
  backend.runtime_version = [version isKindOfClass:[NSString class]] ? cocoa::text_of(version) : "";
  backend.notifications = cocoa::make_notification_center();
  backend.launcher = std::make_unique<ProcessLauncher>(cocoa::macos_opener_commands());
  backend.directories = cocoa::make_directories();
  return backend;
}

}  // namespace korvel::platform
