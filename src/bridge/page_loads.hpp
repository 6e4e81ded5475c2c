#pragma once
// Which document each web view shows. Every committed load gets an id of its
// own, made here and never shown to a page, so a page cannot claim another
// load's id. Calls, answers, channels and listeners belong to one load: what
// is meant for a load that has ended is dropped, never evaluated in the page
// that came after it. Every end of a page is heard here (a new document, the
// window destroyed, the web process ended), and what a page leaves behind is
// cleaned up from here only, by the forget callbacks. UI thread only.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"

namespace korvel::bridge {

class PageLoads {
 public:
  using Done = std::function<void(std::expected<void, std::string>)>;
  // Told the label of a page that went away.
  using Forget = std::function<void(const std::string& label)>;

  struct Page {
    std::uint64_t load = 0;
    std::string url;  // of the committed document, updated by in-page navigation
    bool navigating = false;
  };

  // `app` must outlive this; scripts are evaluated through its windows.
  explicit PageLoads(platform::Application& app);

  void on_forget(Forget forget);

  // The backend's report of what the page of window `label` is doing; a new
  // document ends the one before.
  void page_load(const std::string& label, const platform::PageLoadEvent& event);
  // The window, and its web view with it, is gone.
  void window_destroyed(const std::string& label) { end(label); }
  // The web process ended, and the page with it, whatever the window shows next.
  void web_process_ended(const std::string& label) { end(label); }

  std::optional<Page> current(const std::string& label) const;

  // Runs `script` in the page of load `load`, if that is still the web view's
  // document: at once, or once a navigation under way has come to nothing.
  // Dropped (and `done` told so) when the document has changed. The script
  // runs only where the page's origin is still the one of the load, which
  // also covers a navigation the program has not heard of yet.
  void evaluate(const std::string& label, std::uint64_t load, std::string script,
                Done done = nullptr);

  // `location.origin` of a page at `url`, as a browser writes it; nullopt
  // where it has none that a script can rely on (not http or https, or an
  // address this program does not read). Such a page gets no scripts.
  static std::optional<std::string> page_origin(const std::string& url);
  // `script`, to run only in a page whose origin is `origin`.
  static std::string guarded(std::string_view origin, std::string script);

 private:
  // A script for the current load, waiting for a navigation under way.
  struct Held {
    std::string script;
    Done done;
  };
  struct Entry {
    Page page;
    std::optional<std::string> origin;
    std::vector<Held> held;
  };

  void run(const std::string& label, const std::optional<std::string>& origin, std::string script,
           Done done) const;
  void end(const std::string& label);
  void forget(const std::string& label);

  platform::Application& app_;
  std::vector<Forget> forget_;
  std::map<std::string, Entry, std::less<>> pages_;
  std::uint64_t next_load_ = 1;
};

}  // namespace korvel::bridge
