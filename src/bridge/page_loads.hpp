#pragma once
// Which document each web view shows. Every committed load gets an id of its
// own, made here and never shown to a page, so a page cannot claim another
// load's id. Calls, answers, channels and listeners belong to one load: what
// is meant for a load that has ended is dropped, never evaluated in the page
// that came after it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"

namespace korvel::bridge {

class PageLoads {
 public:
  using Done = std::function<void(std::expected<void, std::string>)>;
  // Told the web view label of a page that went away (a new document, or the
  // web view closed); UI thread.
  using Forget = std::function<void(const std::string& webview_label)>;

  struct Page {
    std::uint64_t load = 0;
    std::string url;  // of the committed document, updated by in-page navigation
    bool navigating = false;
  };

  // `app` must outlive this; scripts are evaluated through its windows.
  explicit PageLoads(platform::Application& app);

  void on_forget(Forget forget);

  // The backend's report of what a web view's page is doing. UI thread.
  void page_load(const std::string& window_label, const std::string& webview_label,
                 const platform::PageLoadEvent& event);
  // The web view is gone; its pending scripts are dropped.
  void closed(const std::string& webview_label);

  std::optional<Page> current(const std::string& webview_label) const;

  // Runs `script` in the page of load `load`, if that is still the web view's
  // document: at once, or once a navigation under way has come to nothing.
  // Dropped (and `done` told so) when the document has changed. The script
  // runs only where the page's origin is still the one of the load, which
  // also covers a navigation the program has not heard of yet. UI thread.
  void evaluate(const std::string& webview_label, std::uint64_t load, std::string script,
                Done done = nullptr);

  // `location.origin` of a page at `url`, as a browser writes it; nullopt
  // where it has none that a script can rely on (not http or https, or an
  // address this program does not read). Such a page gets no scripts.
  static std::optional<std::string> page_origin(const std::string& url);
  // `script`, to run only in a page whose origin is `origin`.
  static std::string guarded(std::string_view origin, std::string script);

 private:
  struct Held {
    std::uint64_t load;
    std::string script;
    Done done;
  };
  struct Entry {
    std::string window_label;
    Page page;
    std::optional<std::string> origin;
    std::vector<Held> held;
  };

  void run(const Entry& entry, std::string script, Done done) const;
  void forget(const std::string& webview_label);

  platform::Application& app_;
  std::vector<Forget> forget_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> pages_;
  std::uint64_t next_load_ = 1;
};

}  // namespace korvel::bridge
