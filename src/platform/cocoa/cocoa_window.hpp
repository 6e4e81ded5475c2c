#pragma once
// A window of the macOS backend: its NSWindow and web view, and what they
// tell the application. For the Objective-C++ files only.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/application.hpp"
#include "platform/cocoa/file_drags.hpp"

@class KorvelMessageHandler;
@class KorvelNavigationDelegate;
@class KorvelWindowDelegate;
@class KorvelWebView;

namespace korvel::cocoa {

class CocoaApp;

class CocoaWindow final : public platform::Window {
 public:
  CocoaWindow(CocoaApp& app, std::string label, bool maximizable)
      : app_(app), label_(std::move(label)), maximizable_(maximizable) {}
  ~CocoaWindow() override { detach(); }

  const std::string& label() const override { return label_; }

  // The page (cocoa_window.mm).
  std::string url() const override;
  void evaluate_script(std::string script,
                       std::function<void(std::expected<void, std::string>)> done) override;
  void load_url(const std::string& url) override;
  void show_own_page(const std::string& html) override;
  void end_web_process() override;

  // The window (cocoa_window.mm).
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> focus() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_maximized(bool maximized) override;
  void enter_fullscreen();

  // What the window looks like and where it is (window_state.mm).
  platform::WindowState state() const override;
  std::optional<platform::Monitor> current_monitor() const override;

  void attach(NSWindow* window, KorvelWebView* view);
  // The backend watches the window from here on.
  void opened();
  // Nothing reaches this object once the window has gone.
  void detach();

  void received(WKScriptMessage* message);
  void load(platform::PageLoadEvent::Kind kind, bool with_url);
  void failed(NSError* error);
  void process_ended();
  // A navigation of the page became a download (macOS 11.3 and later).
  void became_download(WKDownload* download) API_AVAILABLE(macos(11.3));
  void will_close();

  void report(const platform::WindowEvent& event);
  // The content area's place and size. A resize from the top edge moves the
  // top-left corner without a move from AppKit, whose origin is the bottom.
  void report_geometry();
  // AppKit reports no place or size when a window comes on screen, where
  // other window systems do, after the call that showed it: pages hear it
  // as they would there.
  void report_geometry_later();
  void report_scale();
  void report_theme();

  enum class DragStep { Entered, Updated, Dropped, Left };
  void drag(DragStep step, id<NSDraggingInfo> info);

  NSWindow* window() const { return window_; }

 private:
  CocoaApp& app_;
  std::string label_;
  bool maximizable_;
  NSWindow* window_ = nil;
  KorvelWebView* view_ = nil;
  KorvelMessageHandler* message_handler_ = nil;
  KorvelNavigationDelegate* navigation_ = nil;
  KorvelWindowDelegate* window_delegate_ = nil;
  FileDragTracker drags_;
};

}  // namespace korvel::cocoa
