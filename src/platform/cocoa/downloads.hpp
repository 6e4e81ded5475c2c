#pragma once
// Downloads on macOS (11.3 and later): WKDownload and its delegate, the save
// panel, and the file written whole or not at all. For the Objective-C++
// files only.

#import <WebKit/WebKit.h>

#include <map>
#include <memory>
#include <string>

@class KorvelDownloadDelegate;

namespace korvel::cocoa {

class WindowHost;

// Whether a response becomes a download: one the main frame cannot show
// (application/octet-stream, say), where WebKit would drop it, and an
// attachment in any frame.
bool should_download(WKNavigationResponse* response);

class API_AVAILABLE(macos(11.3)) Downloads {
 public:
  // `host` gives the core's handlers and the windows, and must outlive this.
  explicit Downloads(WindowHost& host);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A navigation of window `label` became `download`.
  void adopt(WKDownload* download, const std::string& window_label);
  // Cancels the downloads under way and removes their files; the core
  // hears no more of them.
  void end();

  // What the delegate hears.
  void decide(WKDownload* download, NSString* suggested, void (^done)(NSURL* destination));
  void finished(WKDownload* download);
  void failed(WKDownload* download, NSError* error);

  struct Transfer;

 private:
  Transfer* find(WKDownload* download);
  void ask(Transfer& transfer, void (^done)(NSURL* destination));

  WindowHost& host_;
  KorvelDownloadDelegate* delegate_ = nil;
  std::map<const void*, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace korvel::cocoa
