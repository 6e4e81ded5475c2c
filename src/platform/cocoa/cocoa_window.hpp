#pragma once
// A window of the macOS backend, the platform::Window: its NSWindow and web
// view made from a WindowSpec, and what they tell the core. For the
// Objective-C++ files only.

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/application.hpp"
#include "platform/cocoa/downloads.hpp"
#include "platform/cocoa/file_drags.hpp"

@class KorvelMessageHandler;
@class KorvelNavigationDelegate;
@class KorvelWindowDelegate;
@class KorvelWebView;

namespace korvel::cocoa {

class CocoaWindow;

// What a window asks of the application that made it. UI thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The core's handlers; empty once the loop has ended.
  virtual const platform::AppHandlers& handlers() const = 0;
  // The pool every web view of the program is given (see make_window).
  virtual WKProcessPool* process_pool() const = 0;
  // Puts `window` a step down and right of the last one put so, as AppKit
  // places new windows.
  virtual void cascade(NSWindow* window) = 0;
  // The window registered under `label`, if any.
  virtual CocoaWindow* find(std::string_view label) const = 0;
  // Runs `work` on the UI thread after what is already posted (the
  // application's own post).
  virtual void post(std::function<void()> work) = 0;
  // The window is closing: its handle is unregistered and deleted, then the
  // core hears that the window was destroyed.
  virtual void forget(CocoaWindow& window) = 0;
  // What takes the pages' downloads; null until the application is built.
  virtual Downloads* downloads() API_AVAILABLE(macos(11.3)) = 0;
};

class CocoaWindow final : public platform::Window {
 public:
  CocoaWindow(WindowHost& host, std::string label, bool maximizable)
      : host_(host), label_(std::move(label)), maximizable_(maximizable) {}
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
  WindowHost& host_;
  std::string label_;
  bool maximizable_;
  NSWindow* window_ = nil;
  KorvelWebView* view_ = nil;
  KorvelMessageHandler* message_handler_ = nil;
  KorvelNavigationDelegate* navigation_ = nil;
  KorvelWindowDelegate* window_delegate_ = nil;
  FileDragTracker drags_;
};

// The window and web view of `spec`, neither shown nor loading yet; `host`
// hears of its page and of its end. An error says why it cannot be made.
std::expected<std::unique_ptr<CocoaWindow>, std::string> make_window(
    WindowHost& host, const platform::WindowSpec& spec);

}  // namespace korvel::cocoa
