// Downloads on macOS: each WKDownload written into a hidden folder of its
// own and moved under its name once whole; the core decides where.

#include "platform/cocoa/downloads.hpp"

#import <AppKit/AppKit.h>

#include <optional>
#include <utility>

#include "platform/cocoa/cocoa_window.hpp"
#include "platform/cocoa/ns_text.hpp"
#include "platform/download_files.hpp"

// Forwards to a C++ owner that outlives it or clears it first.
API_AVAILABLE(macos(11.3))
@interface KorvelDownloadDelegate : NSObject <WKDownloadDelegate>
@property(nonatomic, assign) korvel::cocoa::Downloads* owner;
@end

namespace korvel::cocoa {

bool should_download(WKNavigationResponse* response) {
  if (response.forMainFrame && !response.canShowMIMEType) return true;
  id raw = response.response;
  if (![raw isKindOfClass:[NSHTTPURLResponse class]]) return false;
  NSHTTPURLResponse* http = raw;
  NSDictionary* headers = http.allHeaderFields;
  for (id key in headers) {
    if (![key isKindOfClass:[NSString class]]) continue;
    NSString* name = key;
    if ([name caseInsensitiveCompare:@"Content-Disposition"] != NSOrderedSame) continue;
    id value = headers[key];
    if (![value isKindOfClass:[NSString class]]) return false;
    NSString* disposition = value;
    disposition =
        [disposition stringByTrimmingCharactersInSet:NSCharacterSet.whitespaceCharacterSet];
    return [disposition.lowercaseString hasPrefix:@"attachment"];
  }
  return false;
}

struct Downloads::Transfer {
  WKDownload* download = nil;
  std::string window_label;
  platform::DownloadJob job;
  NSSavePanel* panel = nil;
};

Downloads::Downloads(WindowHost& host)
    : host_(host), delegate_([[KorvelDownloadDelegate alloc] init]) {
  delegate_.owner = this;
}

Downloads::~Downloads() { end(); }

Downloads::Transfer* Downloads::find(WKDownload* download) {
  auto it = transfers_.find((__bridge const void*)download);
  return it == transfers_.end() ? nullptr : it->second.get();
}

void Downloads::adopt(WKDownload* download, const std::string& window_label) {
  auto tell = [&host = host_](std::uint64_t id, const platform::DownloadEnd& end) {
    if (const auto& ended = host.handlers().on_download_ended) ended(id, end);
  };
  transfers_[(__bridge const void*)download] = std::unique_ptr<Transfer>(
      new Transfer{download, window_label, platform::DownloadJob(std::move(tell))});
  download.delegate = delegate_;
}

void Downloads::decide(WKDownload* download, NSString* suggested,
                       void (^done)(NSURL* destination)) {
  using Kind = platform::DownloadPlan::Kind;
  Transfer* transfer = find(download);
  if (transfer == nullptr) return done(nil);
  NSString* source = download.originalRequest.URL.absoluteString;
  const auto& plan_of = host_.handlers().on_download;
  transfer->job.set_plan(
      plan_of ? plan_of(transfer->window_label, {text_of(source), text_of(suggested)})
              : platform::DownloadPlan{});
  switch (transfer->job.plan().kind) {
    case Kind::Save:
      if (auto path = transfer->job.start()) return done([NSURL fileURLWithPath:ns_text(*path)]);
      return done(nil);
    case Kind::Ask: return ask(*transfer, done);
    case Kind::Refuse:
      // nil cancels the download.
      return done(nil);
  }
}

void Downloads::ask(Transfer& transfer, void (^done)(NSURL* destination)) {
  const auto& plan = transfer.job.plan();
  NSSavePanel* panel = [NSSavePanel savePanel];
  panel.title = ns_text(plan.dialog_title);
  panel.nameFieldStringValue = ns_text(plan.name);
  if (const std::string folder = transfer.job.dialog_folder(); !folder.empty())
    panel.directoryURL = [NSURL fileURLWithPath:ns_text(folder) isDirectory:YES];
  panel.canCreateDirectories = YES;
  transfer.panel = panel;
  WKDownload* download = transfer.download;
  __weak KorvelDownloadDelegate* delegate = delegate_;
  // The panel asks before replacing a file itself.
  void (^answer)(NSModalResponse) = ^(NSModalResponse result) {
    Downloads* owner = delegate.owner;
    Transfer* asked = owner != nullptr ? owner->find(download) : nullptr;
    if (asked == nullptr) return done(nil);
    asked->panel = nil;
    NSString* chosen = result == NSModalResponseOK ? panel.URL.path : nil;
    if (chosen == nil) {
      asked->job.declined();
      return done(nil);
    }
    if (auto path = asked->job.start(text_of(chosen)))
      return done([NSURL fileURLWithPath:ns_text(*path)]);
    done(nil);
  };
  CocoaWindow* window = host_.find(transfer.window_label);
  if (window != nullptr && window->window() != nil) {
    [panel beginSheetModalForWindow:window->window() completionHandler:answer];
  } else {
    [panel beginWithCompletionHandler:answer];
  }
}

void Downloads::finished(WKDownload* download) {
  if (Transfer* transfer = find(download)) transfer->job.finished();
  transfers_.erase((__bridge const void*)download);
}

void Downloads::failed(WKDownload* download, NSError* error) {
  Transfer* transfer = find(download);
  if (transfer == nullptr) return;
  transfer->job.failed(text_of(error.localizedDescription));
  NSSavePanel* panel = transfer->panel;
  transfers_.erase((__bridge const void*)download);
  // Its answer finds the download gone.
  if (panel != nil) [panel cancel:nil];
}

void Downloads::end() {
  delegate_.owner = nullptr;
  for (auto& [key, transfer] : std::exchange(transfers_, {})) {
    (void)key;
    transfer->download.delegate = nil;
    if (transfer->panel != nil) [transfer->panel cancel:nil];
    [transfer->download cancel:nil];
    transfer->job.abandon();
  }
}

}  // namespace korvel::cocoa

@implementation KorvelDownloadDelegate
- (void)download:(WKDownload*)download
    decideDestinationUsingResponse:(NSURLResponse*)response
                 suggestedFilename:(NSString*)suggestedFilename
                 completionHandler:(void (^)(NSURL* destination))completionHandler {
  (void)response;
  if (self.owner == nullptr) return completionHandler(nil);
  self.owner->decide(download, suggestedFilename, completionHandler);
}
- (void)downloadDidFinish:(WKDownload*)download {
  if (self.owner) self.owner->finished(download);
}
- (void)download:(WKDownload*)download
    didFailWithError:(NSError*)error
          resumeData:(NSData*)resumeData {
  (void)resumeData;
  if (self.owner) self.owner->failed(download, error);
}
@end
