#include "bridge/page_loads.hpp"

#include <utility>

#include "bridge/answer_script.hpp"
#include "settings/url.hpp"

namespace korvel::bridge {
namespace {

const std::string kPageWentAway = "the page went away";
const std::string kNoOrigin = "the page has no origin to guard the script with";

void went_away(const PageLoads::Done& done) {
  if (done) done(std::unexpected(kPageWentAway));
}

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

void PageLoads::page_load(const std::string& label, const platform::PageLoadEvent& event) {
  using Kind = platform::PageLoadEvent::Kind;
  auto& entry = pages_[label];
  // The callbacks below may come back here: nothing of `entry` is used after
  // the first of them.
  switch (event.kind) {
    case Kind::Started:
      // The old document stays until the new one commits; what is sent to
      // it meanwhile waits, as it might land in the new one.
      entry.page.navigating = true;
      break;
    case Kind::Committed: {
      const bool replaced = entry.page.load != 0;
      entry.page = Page{next_load_++, event.url, false};
      entry.origin = page_origin(event.url);
      for (auto& held : std::exchange(entry.held, {})) went_away(held.done);
      if (replaced) forget(label);
      break;
    }
    case Kind::Finished: {
      // A navigation that ends without a new document leaves the old one,
      // and what waited for it runs there.
      if (!entry.page.navigating) break;
      entry.page.navigating = false;
      const std::string window = label;
      const auto origin = entry.origin;
      for (auto& held : std::exchange(entry.held, {}))
        run(window, origin, std::move(held.script), std::move(held.done));
      break;
    }
    case Kind::UrlChanged:
      // While navigating, the address is the one being loaded, not the
      // document's.
      if (!entry.page.navigating && entry.page.load != 0) entry.page.url = event.url;
      break;
  }
}

void PageLoads::end(const std::string& label) {
  auto it = pages_.find(label);
  if (it == pages_.end()) return;
  auto held = std::move(it->second.held);
  pages_.erase(it);
  for (auto& h : held) went_away(h.done);
  forget(label);
}

std::optional<PageLoads::Page> PageLoads::current(const std::string& label) const {
  auto it = pages_.find(label);
  if (it == pages_.end() || it->second.page.load == 0) return std::nullopt;
  return it->second.page;
}

void PageLoads::evaluate(const std::string& label, std::uint64_t load, std::string script,
                         Done done) {
  auto it = pages_.find(label);
  if (it == pages_.end() || load == 0 || it->second.page.load != load) return went_away(done);
  auto& entry = it->second;
  if (entry.page.navigating) {
    entry.held.push_back(Held{std::move(script), std::move(done)});
    return;
  }
  run(it->first, entry.origin, std::move(script), std::move(done));
}

void PageLoads::run(const std::string& label, const std::optional<std::string>& origin,
                    std::string script, Done done) const {
  platform::Window* window = app_.find_window(label);
  if (window == nullptr) return went_away(done);
  // Unguarded, a script could land in whatever document came next.
  if (!origin) {
    if (done) done(std::unexpected(kNoOrigin));
    return;
  }
  window->evaluate_script(guarded(*origin, std::move(script)), std::move(done));
}

void PageLoads::forget(const std::string& label) {
  for (const auto& f : forget_) f(label);
}

}  // namespace korvel::bridge
