#pragma once
// The macOS backend's application: AppKit's loop, the windows, the status
// item. For the Objective-C++ files only.

#import <AppKit/AppKit.h>
#include <Network/Network.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/cocoa/cocoa_window.hpp"
#include "platform/cocoa/downloads.hpp"
#include "platform/cocoa/tray_clicks.hpp"
#include "platform/cocoa/window_state.hpp"
#include "platform/toolkit_application.hpp"
#include "platform/tray.hpp"

@class KorvelAppDelegate;
@class KorvelStatusTarget;
@class WKProcessPool;

namespace korvel::cocoa {

class CocoaApp final : public platform::ToolkitApplication<CocoaWindow>,
                       public platform::TrayHost,
                       private WindowHost {
 public:
  ~CocoaApp() override = default;

  std::expected<void, std::string> build(const settings::AppSettings& s) override;
  std::vector<platform::Monitor> monitors() const override { return screen_monitors(); }
  // The screen with the menu bar.
  std::optional<platform::Monitor> primary_monitor() const override {
    return screen_primary_monitor();
  }
  std::expected<platform::PhysicalPosition, std::string> cursor_position() const override {
    return pointer_position();
  }
  // The windows' post too.
  void post(std::function<void()> work) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void exit(int status) override;

  // The status item; status_item.mm.
  std::expected<void, std::string> build_tray(platform::TraySpec spec) override;
  void tray_mouse(MouseEventKind kind, long button, long clicks);
  void tray_menu(const std::string& id);

  // The Dock icon clicked, or the bundle opened again (the delegate's).
  void activated_again();

 private:
  // The loop's steps (see ToolkitApplication).
  bool start_loop() override;
  void run_loop() override;
  void end_loop() override { stop_loop(); }
  void after_loop() override;
  void close_at_end(CocoaWindow& window) override;
  void after_windows() override;
  std::expected<std::unique_ptr<CocoaWindow>, std::string> make_window(
      const platform::WindowSpec& spec) override {
    return cocoa::make_window(*this, spec);
  }
  void open_window(CocoaWindow& window, const platform::WindowSpec& spec) override;

  // What the windows ask (WindowHost).
  const platform::AppHandlers& handlers() const override { return handlers_; }
  WKProcessPool* process_pool() const override { return process_pool_; }
  void cascade(NSWindow* window) override;
  CocoaWindow* find(std::string_view label) const override { return windows_.find(label); }
  void forget(CocoaWindow& window) override;
  Downloads* downloads() API_AVAILABLE(macos(11.3)) override { return downloads_.get(); }

  // The network's return (Network framework's path monitor) and the
  // system's waking may make an unreachable service reachable.
  void watch_system();
  void unwatch_system();
  void system_event(platform::SystemEvent event);
  // stop: ends the loop after the event being handled; the posted event
  // makes sure there is one.
  void stop_loop();

  bool running_ = false;
  bool stopping_ = false;
  NSPoint cascade_point_ = NSZeroPoint;
  KorvelAppDelegate* delegate_ = nil;
  WKProcessPool* process_pool_ = nil;  // every web view's
  platform::TraySpec tray_;
  NSStatusItem* status_item_ = nil;
  KorvelStatusTarget* status_target_ = nil;
  std::shared_ptr<bool> alive_;  // while the loop runs
  id<NSObject> activity_ = nil;
  nw_path_monitor_t path_monitor_ = nil;
  id<NSObject> wake_observer_ = nil;
  std::unique_ptr<Downloads> downloads_ API_AVAILABLE(macos(11.3));
};

}  // namespace korvel::cocoa
