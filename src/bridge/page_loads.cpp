#include "bridge/page_loads.hpp"

#include <utility>

#include "bridge/answer_script.hpp"
#include "settings/url.hpp"

namespace korvel::bridge {
namespace {

const std::string kPageWentAway = "the page went away";
const std::string kNoOrigin = "the page has no origin to guard the script with";

}  // namespace

PageLoads::PageLoads(platform::Application& app) : app_(app) {}

void PageLoads::on_forget(Forget forget) { forget_.push_back(std::move(forget)); }

std::optional<std::string> PageLoads::page_origin(const std::string& url) {
  auto parsed = settings::Url::parse(url);
  if (!parsed) return std::nullopt;
  const auto& scheme = parsed->scheme();
  const unsigned default_port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
  if (default_port == 0) return std::nullopt;
  std::string origin = scheme + "://" + parsed->host();
  if (parsed->port() && *parsed->port() != default_port)
    origin += ":" + std::to_string(*parsed->port());
  return origin;
}

std::string PageLoads::guarded(std::string_view origin, std::string script) {
  // `location` cannot be redefined by a page, so a page of another origin
  // cannot pass this.
  return "if (location.origin === " + script_string(origin) + ") {\n" + script + "\n}";
}

void PageLoads::page_load(const std::string& window_label, const std::string& webview_label,
                          const platform::PageLoadEvent& event) {
  using Kind = platform::PageLoadEvent::Kind;
  std::vector<Held> dropped;
  std::vector<Held> ready;
  bool gone = false;
  Entry snapshot;
  {
    std::lock_guard lock(mutex_);
    auto& entry = pages_[webview_label];
    entry.window_label = window_label;
    switch (event.kind) {
      case Kind::Started:
        // The old document stays until the new one commits; what is sent to
        // it meanwhile waits, as it might land in the new one.
        entry.page.navigating = true;
        break;
      case Kind::Committed:
        gone = entry.page.load != 0;
        entry.page = Page{next_load_++, event.url, false};
        entry.origin = page_origin(event.url);
        dropped = std::exchange(entry.held, {});
        break;
      case Kind::Finished:
        // A navigation that ends without a new document leaves the old one.
        if (entry.page.navigating) {
          entry.page.navigating = false;
          for (auto& held : std::exchange(entry.held, {})) {
            (held.load == entry.page.load ? ready : dropped).push_back(std::move(held));
          }
        }
        break;
      case Kind::UrlChanged:
        // While navigating, the address is the one being loaded, not the
        // document's.
        if (!entry.page.navigating && entry.page.load != 0) entry.page.url = event.url;
        break;
    }
    snapshot.window_label = entry.window_label;
    snapshot.origin = entry.origin;
  }
  for (auto& held : dropped) {
    if (held.done) held.done(std::unexpected(kPageWentAway));
  }
  if (gone) forget(webview_label);
  for (auto& held : ready) run(snapshot, std::move(held.script), std::move(held.done));
}

void PageLoads::closed(const std::string& webview_label) {
  std::vector<Held> dropped;
  {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(webview_label);
    if (it == pages_.end()) return;
    dropped = std::move(it->second.held);
    pages_.erase(it);
  }
  for (auto& held : dropped) {
    if (held.done) held.done(std::unexpected(kPageWentAway));
  }
  forget(webview_label);
}

std::optional<PageLoads::Page> PageLoads::current(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(webview_label);
  if (it == pages_.end() || it->second.page.load == 0) return std::nullopt;
  return it->second.page;
}

void PageLoads::evaluate(const std::string& webview_label, std::uint64_t load, std::string script,
                         Done done) {
  Entry snapshot;
  {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(webview_label);
    if (it != pages_.end() && it->second.page.load == load && load != 0) {
      if (it->second.page.navigating) {
        it->second.held.push_back(Held{load, std::move(script), std::move(done)});
        return;
      }
      snapshot.window_label = it->second.window_label;
      snapshot.origin = it->second.origin;
    } else {
      snapshot.window_label.clear();
    }
  }
  if (snapshot.window_label.empty()) {
    if (done) done(std::unexpected(kPageWentAway));
    return;
  }
  run(snapshot, std::move(script), std::move(done));
}

void PageLoads::run(const Entry& entry, std::string script, Done done) const {
  platform::Window* window = app_.find_window(entry.window_label);
  if (window == nullptr) {
    if (done) done(std::unexpected(kPageWentAway));
    return;
  }
  // Unguarded, a script could land in whatever document came next.
  if (!entry.origin) {
    if (done) done(std::unexpected(kNoOrigin));
    return;
  }
  window->evaluate_script(guarded(*entry.origin, std::move(script)), std::move(done));
}

void PageLoads::forget(const std::string& webview_label) {
  for (const auto& f : forget_) f(webview_label);
}

}  // namespace korvel::bridge
