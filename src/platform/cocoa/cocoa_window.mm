// A window's handle: its NSWindow and web view made from a WindowSpec,
// page messages, loads and their failures, and the end of its web process.

#include "platform/cocoa/cocoa_window.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "platform/cocoa/downloads.hpp"
#include "platform/cocoa/load_errors.hpp"
#include "platform/cocoa/ns_text.hpp"
#include "platform/cocoa/window_events.hpp"
#include "platform/cocoa/window_state.hpp"
#include "platform/cocoa/window_style.hpp"

namespace {

// The same name as on Linux: the bridge's page script posts to it.
NSString* const kMessageHandler = @"korvel";

}  // namespace

// window_style.hpp spells AppKit's style bits as plain numbers.
static_assert(std::is_same_v<korvel::cocoa::StyleMask, NSWindowStyleMask>);
static_assert(korvel::cocoa::kStyleBorderless == NSWindowStyleMaskBorderless);
static_assert(korvel::cocoa::kStyleTitled == NSWindowStyleMaskTitled);
static_assert(korvel::cocoa::kStyleClosable == NSWindowStyleMaskClosable);
static_assert(korvel::cocoa::kStyleMiniaturizable == NSWindowStyleMaskMiniaturizable);
static_assert(korvel::cocoa::kStyleResizable == NSWindowStyleMaskResizable);

// Each of these forwards to a C++ owner that outlives it or clears it first.

@interface KorvelMessageHandler : NSObject <WKScriptMessageHandler>
@property(nonatomic, assign) korvel::cocoa::CocoaWindow* owner;
@end

@interface KorvelNavigationDelegate : NSObject <WKNavigationDelegate>
@property(nonatomic, assign) korvel::cocoa::CocoaWindow* owner;
@end

namespace korvel::cocoa {
namespace {

// A page cannot be put in another web view's web process (`spec.related`)
// through WKWebView's public API: every web view gets a web content
// process of its own. What it offers is one pool for all of them, which
// before macOS 12 a fresh configuration does not have; from macOS 12 on the
// property is deprecated, every web view of a program being in one pool.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
void use_process_pool(WKWebViewConfiguration* configuration, WKProcessPool* pool) {
  configuration.processPool = pool;
}
#pragma clang diagnostic pop

}  // namespace

std::expected<std::unique_ptr<CocoaWindow>, std::string> make_window(
    WindowHost& host, const platform::WindowSpec& spec) {
  const auto& ws = spec.settings;
  NSURL* address = [NSURL URLWithString:ns_text(spec.url)];
  if (address == nil) return std::unexpected("invalid page address `" + spec.url + "`");

  const NSRect content = NSMakeRect(0, 0, ws.inner_size.width, ws.inner_size.height);
  NSWindow* window = [[NSWindow alloc] initWithContentRect:content
                                                 styleMask:window_style(ws)
                                                   backing:NSBackingStoreBuffered
                                                     defer:NO];
  // The registry owns the window; AppKit must not release it on close too.
  window.releasedWhenClosed = NO;
  window.title = ns_text(ws.title);
  if (ws.min_inner_size)
    window.contentMinSize = NSMakeSize(ws.min_inner_size->width, ws.min_inner_size->height);
  if (ws.max_inner_size)
    window.contentMaxSize = NSMakeSize(ws.max_inner_size->width, ws.max_inner_size->height);
  // Always on top: floating above the normal windows of every program.
  window.level = ws.always_on_top ? NSFloatingWindowLevel : NSNormalWindowLevel;
  if (ws.center) {
    [window center];
  } else {
    host.cascade(window);
  }

  WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
  use_process_pool(configuration, host.process_pool());
  WKUserContentController* content_controller = configuration.userContentController;
  if (const auto& page_scripts = host.handlers().page_scripts) {
    for (const auto& source : page_scripts(ws.label)) {
      WKUserScript* script = [[WKUserScript alloc]
            initWithSource:ns_text(source)
             injectionTime:WKUserScriptInjectionTimeAtDocumentStart
          forMainFrameOnly:YES];
      [content_controller addUserScript:script];
    }
  }
  configuration.defaultWebpagePreferences.allowsContentJavaScript = !ws.javascript_disabled;
  // The default store is the persistent one: cookies and local storage
  // outlast the program, session cookies excepted.
  configuration.websiteDataStore = WKWebsiteDataStore.defaultDataStore;
  // An alert that a page checks for on a timer must not come late while
  // its window is hidden.
  if (@available(macOS 14.0, *))
    configuration.preferences.inactiveSchedulingPolicy = WKInactiveSchedulingPolicyNone;
  KorvelWebView* view = [[KorvelWebView alloc] initWithFrame:content configuration:configuration];
  if (ws.user_agent) view.customUserAgent = ns_text(*ws.user_agent);
  // Added to WebKit's own drop types, which it keeps handling.
  NSArray* drop_types = view.registeredDraggedTypes;
  if (![drop_types containsObject:NSPasteboardTypeFileURL])
    [view registerForDraggedTypes:[drop_types arrayByAddingObject:NSPasteboardTypeFileURL]];
  window.contentView = view;

  auto handle = std::make_unique<CocoaWindow>(host, ws.label, ws.maximizable);
  handle->attach(window, view);
  return handle;
}

std::string CocoaWindow::url() const { return text_of(view_.URL.absoluteString); }

std::expected<void, std::string> CocoaWindow::show() {
  [window_ orderFront:nil];
  report_geometry_later();
  return {};
}

std::expected<void, std::string> CocoaWindow::focus() {
  [NSApp activateIgnoringOtherApps:YES];
  [window_ makeKeyAndOrderFront:nil];
  report_geometry_later();
  return {};
}

void CocoaWindow::evaluate_script(std::string script,
                                  std::function<void(std::expected<void, std::string>)> done) {
  [view_ evaluateJavaScript:ns_text(script)
          completionHandler:^(id result, NSError* error) {
            (void)result;
            if (!done) return;
            if (error != nil) {
              done(std::unexpected(text_of(error.localizedDescription)));
            } else {
              done({});
            }
          }];
}

void CocoaWindow::load_url(const std::string& url) {
  NSURL* address = [NSURL URLWithString:ns_text(url)];
  if (address != nil) [view_ loadRequest:[NSURLRequest requestWithURL:address]];
}

void CocoaWindow::show_own_page(const std::string& html) {
  // No base address: the page is about:blank, of no origin.
  [view_ loadHTMLString:ns_text(html) baseURL:nil];
}

void CocoaWindow::end_web_process() {
  // WebKit has no public call that ends a web content process: the window
  // gets a new web view of the same configuration, and the old one, let go,
  // takes its process along (WebKit ends a process that no page uses, and
  // keeps none that does not answer for reuse).
  KorvelWebView* old = view_;
  NSWindow* window = window_;
  if (old == nil) return;
  KorvelWebView* fresh = [[KorvelWebView alloc] initWithFrame:old.frame
                                                configuration:old.configuration];
  fresh.customUserAgent = old.customUserAgent;
  [fresh registerForDraggedTypes:old.registeredDraggedTypes];
  detach();
  [old stopLoading];
  window.contentView = fresh;
  attach(window, fresh);
  // For the core, the page's process ended: it loads the page again.
  if (const auto& ended = host_.handlers().on_web_process_ended)
    ended(label_, {platform::WebProcessEnded::Reason::Other});
}

std::expected<void, std::string> CocoaWindow::hide() {
  [window_ orderOut:nil];
  return {};
}

void CocoaWindow::enter_fullscreen() { [window_ toggleFullScreen:nil]; }

std::expected<void, std::string> CocoaWindow::set_maximized(bool maximized) {
  // Zoom toggles between the user's size and the largest that fits.
  if (static_cast<bool>(window_.zoomed) != maximized) [window_ zoom:nil];
  return {};
}

void CocoaWindow::attach(NSWindow* window, KorvelWebView* view) {
  window_ = window;
  view_ = view;
  view_.owner = this;
  message_handler_ = [[KorvelMessageHandler alloc] init];
  message_handler_.owner = this;
  navigation_ = [[KorvelNavigationDelegate alloc] init];
  navigation_.owner = this;
  window_delegate_ = [[KorvelWindowDelegate alloc] init];
  window_delegate_.owner = this;
  [view_.configuration.userContentController addScriptMessageHandler:message_handler_
                                                                name:kMessageHandler];
  view_.navigationDelegate = navigation_;
  window_.delegate = window_delegate_;
  // The address changes within a document too, which no navigation reports.
  [view_ addObserver:navigation_
          forKeyPath:@"URL"
             options:NSKeyValueObservingOptionNew
             context:nullptr];
  // The application's appearance follows the system's.
  [NSApp addObserver:window_delegate_
          forKeyPath:@"effectiveAppearance"
             options:0
             context:kAppearanceContext];
}

void CocoaWindow::opened() {
  report(platform::window_events::Opened{window_.backingScaleFactor,
                                         theme_of(NSApp.effectiveAppearance)});
}

void CocoaWindow::detach() {
  if (view_ == nil) return;
  [NSApp removeObserver:window_delegate_
             forKeyPath:@"effectiveAppearance"
                context:kAppearanceContext];
  [view_ removeObserver:navigation_ forKeyPath:@"URL"];
  [view_.configuration.userContentController removeScriptMessageHandlerForName:kMessageHandler];
  view_.navigationDelegate = nil;
  window_.delegate = nil;
  message_handler_.owner = nullptr;
  navigation_.owner = nullptr;
  window_delegate_.owner = nullptr;
  view_.owner = nullptr;
  view_ = nil;
}

// Messages from subframes are dropped: the page scripts run in the main
// frame only, and the core knows the main frame's address alone.
void CocoaWindow::received(WKScriptMessage* message) {
  if (!message.frameInfo.mainFrame) return;
  platform::PageMessage out;
  out.label = label_;
  id body = message.body;
  if ([body isKindOfClass:[NSString class]]) {
    out.posted = text_of(body);
  } else if ([body isKindOfClass:[NSArray class]]) {
    NSArray* list = body;
    std::vector<platform::PageMessage::Item> items;
    for (NSUInteger i = 0; i < list.count && i < platform::PageMessage::kMaxItems; ++i) {
      id item = list[i];
      if ([item isKindOfClass:[NSString class]]) {
        items.emplace_back(text_of(item));
      } else {
        items.emplace_back(std::nullopt);
      }
    }
    out.posted = std::move(items);
  }
  if (const auto& on_message = host_.handlers().on_page_message) on_message(std::move(out));
}

void CocoaWindow::load(platform::PageLoadEvent::Kind kind, bool with_url) {
  if (const auto& on_load = host_.handlers().on_page_load)
    on_load(label_, {kind, with_url ? url() : std::string()});
}

void CocoaWindow::failed(NSError* error) {
  const auto kind = load_failure_kind(text_of(error.domain), static_cast<long>(error.code));
  if (!kind) return;
  id failing = error.userInfo[NSURLErrorFailingURLStringErrorKey];
  const std::string address = [failing isKindOfClass:[NSString class]] ? text_of(failing) : url();
  // A certificate's problem goes unsaid: the system words it in its own
  // language, and the page is in Chinese.
  const bool certificate = *kind == platform::LoadFailure::Kind::Certificate;
  if (const auto& on_failed = host_.handlers().on_load_failed)
    on_failed(label_, {*kind, address, certificate ? "" : text_of(error.localizedDescription),
                       load_failure_cause(text_of(error.domain), static_cast<long>(error.code))});
}

void CocoaWindow::process_ended() {
  // A window the program closes has no delegate by then: this is a crash,
  // or the system ending the process.
  if (const auto& ended = host_.handlers().on_web_process_ended)
    ended(label_, {platform::WebProcessEnded::Reason::Crashed});
}

void CocoaWindow::will_close() { host_.forget(*this); }

void CocoaWindow::became_download(WKDownload* download) {
  if (Downloads* downloads = host_.downloads()) {
    downloads->adopt(download, label_);
  } else {
    [download cancel:nil];
  }
}

}  // namespace korvel::cocoa

@implementation KorvelMessageHandler
- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message {
  (void)controller;
  if (self.owner) self.owner->received(message);
}
@end

@implementation KorvelNavigationDelegate
- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation {
  (void)webView, (void)navigation;
  if (self.owner) self.owner->load(korvel::platform::PageLoadEvent::Kind::Started, false);
}
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
  (void)webView, (void)navigation;
  if (self.owner) self.owner->load(korvel::platform::PageLoadEvent::Kind::Committed, true);
}
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation {
  (void)webView, (void)navigation;
  if (self.owner) self.owner->load(korvel::platform::PageLoadEvent::Kind::Finished, false);
}
- (void)webView:(WKWebView*)webView
    didFailNavigation:(WKNavigation*)navigation
            withError:(NSError*)error {
  (void)webView, (void)navigation;
  if (self.owner) self.owner->failed(error);
  if (self.owner) self.owner->load(korvel::platform::PageLoadEvent::Kind::Finished, false);
}
- (void)webView:(WKWebView*)webView
    didFailProvisionalNavigation:(WKNavigation*)navigation
                       withError:(NSError*)error {
  (void)webView, (void)navigation;
  if (self.owner) self.owner->failed(error);
  if (self.owner) self.owner->load(korvel::platform::PageLoadEvent::Kind::Finished, false);
}
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  (void)webView;
  if (self.owner) self.owner->process_ended();
}
// A link with a download attribute, and a response the page cannot show or
// that is an attachment, become downloads (macOS 11.3 and later).
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  (void)webView;
  if (@available(macOS 11.3, *)) {
    if (navigationAction.shouldPerformDownload)
      return decisionHandler(WKNavigationActionPolicyDownload);
  }
  decisionHandler(WKNavigationActionPolicyAllow);
}
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler {
  (void)webView;
  if (@available(macOS 11.3, *)) {
    if (korvel::cocoa::should_download(navigationResponse))
      return decisionHandler(WKNavigationResponsePolicyDownload);
  }
  decisionHandler(WKNavigationResponsePolicyAllow);
}
- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download {
  (void)webView, (void)navigationAction;
  if (@available(macOS 11.3, *)) {
    if (self.owner) self.owner->became_download(download);
  }
}
- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download {
  (void)webView, (void)navigationResponse;
  if (@available(macOS 11.3, *)) {
    if (self.owner) self.owner->became_download(download);
  }
}
- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary<NSKeyValueChangeKey, id>*)change
                       context:(void*)context {
  (void)object, (void)change, (void)context;
  if ([keyPath isEqualToString:@"URL"] && self.owner)
    self.owner->load(korvel::platform::PageLoadEvent::Kind::UrlChanged, true);
}
@end
