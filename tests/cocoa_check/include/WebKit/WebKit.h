/* Never shipped; a Mac build never sees it and uses the SDK's WebKit. The
   WebKit classes, protocols and members that the Cocoa backend uses,
   declared as Apple's WebKit documentation gives them, for the Linux type
   check only. */
#pragma once
#import <AppKit/AppKit.h>

/* Messages, downloads and the navigation delegate name the web view before its interface, which
   comes last because it needs their types. */
@class WKWebView;

/* The enumerators count up from zero, so their order sets their values. A script injected at
   document start runs before the page's own scripts; at document end the document has been parsed. */
typedef NS_ENUM(NSInteger, WKUserScriptInjectionTime) {
  WKUserScriptInjectionTimeAtDocumentStart,
  WKUserScriptInjectionTimeAtDocumentEnd,
};

@interface WKUserScript : NSObject <NSCopying>
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly;
@end

@interface WKSecurityOrigin : NSObject
@property(nonatomic, readonly, copy) NSString* protocol;
@property(nonatomic, readonly, copy) NSString* host;
/* Zero stands for the protocol's default port: an https origin on 443 reads as 0, so a comparison
   with an explicit port has to allow for that. */
@property(nonatomic, readonly) NSInteger port;
@end

@interface WKFrameInfo : NSObject <NSCopying>
@property(nonatomic, readonly, getter=isMainFrame) BOOL mainFrame;
@property(nonatomic, readonly, copy) NSURLRequest* request;
/* WebKit fills this in, not the page, so it tells where a message came from whatever its body
   claims. */
@property(nonatomic, readonly) WKSecurityOrigin* securityOrigin;
@end

@interface WKScriptMessage : NSObject
@property(nonatomic, readonly, copy) id body;
/* Weak, so it reads as nil once the web view is gone, even while the message is still held. */
@property(nonatomic, readonly, weak) WKWebView* webView;
@property(nonatomic, readonly, copy) WKFrameInfo* frameInfo;
/* The name the handler was added under, by which the page finds it in
   `window.webkit.messageHandlers`. One handler object can serve several names and tell them apart
   by this. */
@property(nonatomic, readonly, copy) NSString* name;
@end

@class WKUserContentController;

/* The content controller keeps a strong reference to its handler. A handler that in turn owns the
   web view forms a cycle, which lasts until the handler is removed by name. */
@protocol WKScriptMessageHandler <NSObject>
@required
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message;
@end

@interface WKUserContentController : NSObject
- (void)addUserScript:(WKUserScript*)userScript;
- (void)addScriptMessageHandler:(id<WKScriptMessageHandler>)scriptMessageHandler
                           name:(NSString*)name;
- (void)removeScriptMessageHandlerForName:(NSString*)name;
@end

@interface WKWebpagePreferences : NSObject
@property(nonatomic) BOOL allowsContentJavaScript; /* macOS 11 */
@end

typedef NS_ENUM(NSInteger, WKInactiveSchedulingPolicy) {
  /* Decides what becomes of a page's work while its web view is in no window: stopped, slowed down
     or left running. */
  WKInactiveSchedulingPolicySuspend,
  WKInactiveSchedulingPolicyThrottle,
  WKInactiveSchedulingPolicyNone,
}; /* macOS 14 */

/* The macOS versions stand in comments only, so a use without an availability check compiles here;
   the SDK's own declarations are what the Mac compiler judges that by. */
@interface WKPreferences : NSObject
@property(nonatomic) WKInactiveSchedulingPolicy inactiveSchedulingPolicy; /* macOS 14 */
@end

@interface WKWebsiteDataStore : NSObject
+ (WKWebsiteDataStore*)defaultDataStore;
@end

/* Deprecated from macOS 12, where every web view is in one pool. */
@interface WKProcessPool : NSObject <NSSecureCoding>
@end

@interface WKWebViewConfiguration : NSObject <NSCopying>
@property(nonatomic, strong) WKProcessPool* processPool;
/* Copies of a configuration still refer to the same controller, so scripts and handlers can be
   added after the web view exists. */
@property(nonatomic, strong) WKUserContentController* userContentController;
@property(nonatomic, strong) WKPreferences* preferences;
@property(nonatomic, strong) WKWebsiteDataStore* websiteDataStore;
@property(nonatomic, copy) WKWebpagePreferences* defaultWebpagePreferences; /* macOS 10.15 */
@end

@interface WKNavigation : NSObject
@end

typedef NS_ENUM(NSInteger, WKNavigationActionPolicy) {
  /* The delegate answers through its decision handler, at once or later, but exactly once; WebKit
     raises an exception if the handler is dropped uncalled or called twice. */
  WKNavigationActionPolicyCancel,
  WKNavigationActionPolicyAllow,
  WKNavigationActionPolicyDownload, /* macOS 11.3 */
};

/* A type of its own although the names run parallel: in Objective-C++ one policy does not convert
   to the other, so an answer to the wrong question fails to compile. */
typedef NS_ENUM(NSInteger, WKNavigationResponsePolicy) {
  WKNavigationResponsePolicyCancel,
  WKNavigationResponsePolicyAllow,
  WKNavigationResponsePolicyDownload, /* macOS 11.3 */
};

/* The first question of a navigation, asked before the request is sent; the response question
   follows once the server has answered. */
@interface WKNavigationAction : NSObject
@property(nonatomic, readonly, copy) WKFrameInfo* sourceFrame;
/* Nil when the navigation would open a new window. Asking nil for `isMainFrame` gives NO, so a new
   window looks like a subframe unless nil is tested first. */
@property(nonatomic, readonly, copy) WKFrameInfo* targetFrame;
@property(nonatomic, readonly, copy) NSURLRequest* request;
@property(nonatomic, readonly) BOOL shouldPerformDownload; /* macOS 11.3 */
@end

@interface WKNavigationResponse : NSObject
@property(nonatomic, readonly, getter=isForMainFrame) BOOL forMainFrame;
/* An NSHTTPURLResponse only for HTTP loads, so its class must be checked before reading a status
   code. */
@property(nonatomic, readonly, copy) NSURLResponse* response;
@property(nonatomic, readonly) BOOL canShowMIMEType;
@end

@class WKDownload;

/* macOS 11.3 */
@protocol WKDownloadDelegate <NSObject>
@required
- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL* destination))completionHandler;
/* Only the choice of a destination is required; a delegate without the methods below is not told
   how the download ended. */
@optional
- (void)downloadDidFinish:(WKDownload*)download;
- (void)download:(WKDownload*)download
    didFailWithError:(NSError*)error
          resumeData:(NSData*)resumeData;
@end

/* macOS 11.3 */
@interface WKDownload : NSObject
@property(nonatomic, readonly) NSURLRequest* originalRequest;
@property(nonatomic, readonly, weak) WKWebView* webView;
/* Weak, so something else must keep the delegate alive until the download ends. It is set when the
   navigation delegate is handed the download, in time for the destination to be asked for. */
@property(nonatomic, weak) id<WKDownloadDelegate> delegate;
- (void)cancel:(void (^)(NSData* resumeData))completionHandler;
@end

@protocol WKNavigationDelegate <NSObject>
@optional
- (void)webView:(WKWebView*)webView didStartProvisionalNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView didFinishNavigation:(WKNavigation*)navigation;
- (void)webView:(WKWebView*)webView
    didFailNavigation:(WKNavigation*)navigation
            withError:(NSError*)error;
- (void)webView:(WKWebView*)webView
    didFailProvisionalNavigation:(WKNavigation*)navigation
                       withError:(NSError*)error;
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView;
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)navigationAction
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler;
- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationResponse:(WKNavigationResponse*)navigationResponse
                      decisionHandler:(void (^)(WKNavigationResponsePolicy))decisionHandler;
- (void)webView:(WKWebView*)webView
     navigationAction:(WKNavigationAction*)navigationAction
    didBecomeDownload:(WKDownload*)download; /* macOS 11.3 */
- (void)webView:(WKWebView*)webView
    navigationResponse:(WKNavigationResponse*)navigationResponse
     didBecomeDownload:(WKDownload*)download; /* macOS 11.3 */
/* A load that fails before it commits is reported by the provisional method, a later failure by
   the other, so handling one alone misses cases. */
@end

@interface WKWebView : NSView
- (instancetype)initWithFrame:(NSRect)frame configuration:(WKWebViewConfiguration*)configuration;
/* The web view copies its configuration when initialised, and this returns a copy again: settings
   must be complete before `initWithFrame:configuration:`. */
@property(nonatomic, readonly, copy) WKWebViewConfiguration* configuration;
/* Weak as well: the web view's owner has to hold the delegate, or the callbacks silently stop. */
@property(nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
@property(nonatomic, readonly, copy) NSURL* URL;
@property(nonatomic, copy) NSString* customUserAgent;
- (WKNavigation*)loadRequest:(NSURLRequest*)request;
- (WKNavigation*)loadHTMLString:(NSString*)string baseURL:(NSURL*)baseURL;
- (void)stopLoading;
- (void)evaluateJavaScript:(NSString*)javaScriptString
         completionHandler:(void (^)(id result, NSError* error))completionHandler;
@end
