#pragma once
// Downloads on GTK: what the engine hands over, where the core says it
// goes, the save dialog, and the file written whole or not at all.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gtk_window.hpp"

namespace korvel::gtk {

class Downloads {
 public:
  // `host` gives the core's handlers and must outlive this.
  explicit Downloads(const WindowHost& host);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // Hears of every download of the web views of `context`.
  void watch(WebKitWebContext* context);
  // The web view of window `label`: its downloads are that window's, and a
  // main-frame response the engine cannot show is downloaded.
  static void watch_view(WebKitWebView* view, const std::string& label);
  // Cancels the downloads under way and removes their files; the core
  // hears no more of them. UI thread.
  void end();

  struct Transfer;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, Downloads* self);
  void start(WebKitDownload* download);
  void forget(Transfer& transfer);

  const WindowHost& host_;
  std::map<WebKitDownload*, std::unique_ptr<Transfer>> transfers_;
  WebKitWebContext* context_ = nullptr;
  gulong started_ = 0;
};

}  // namespace korvel::gtk
