#include "bridge/bridge.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <embedded.hpp>

#include "bridge/answer_script.hpp"
#include "support/fill_template.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::bridge {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string script(korvel::ResourceName name) { return std::string(korvel::embedded(name)); }

}  // namespace

Bridge::Bridge(settings::Url service_url, std::shared_ptr<const PermissionTable> table,
               std::string invoke_key)
    : service_url_(std::move(service_url)),
      table_(std::move(table)),
      invoke_key_(std::move(invoke_key)),
      channels_(std::make_shared<ChannelHub>()) {}

void Bridge::register_facility(std::unique_ptr<Facility> facility) {
  // Order matters: dispatch takes the first facility whose prefix matches, and page_scripts emits
  // their scripts in this order. The channel prefix is tested before this list, so a facility
  // using it would get no calls.
  facilities_.push_back(std::move(facility));
}

void Bridge::set_own_command_handler(OwnCommandHandler handler) {
  own_handler_ = std::move(handler);
}

// Stored in ASCII lower case because classify_uncached compares schemes exactly: "MyApp" is kept
// as "myapp".
void Bridge::register_local_scheme(std::string scheme) {
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  std::lock_guard lock(schemes_mutex_);
  local_schemes_.push_back(std::move(scheme));
  // Both steps are needed: the reset drops the remembered answer, and the counter stops a classify
  // already under way from storing one reached with the old list.
  ++schemes_changes_;
  classified_.reset();
}

void Bridge::set_route(std::shared_ptr<AnswerRoute> route) {
  // The hub gets its copy first, since the move below leaves `route` empty.
  channels_->set_route(route);
  route_ = std::move(route);
}

PageOrigin Bridge::classify(std::string_view url) const {
  std::uint64_t schemes_seen = 0;
  {
    std::lock_guard lock(schemes_mutex_);
    if (classified_ && classified_url_ == url) return *classified_;
    schemes_seen = schemes_changes_;
  }
  // Runs with the mutex released, because it takes the same non-recursive mutex to read the
  // schemes.
  PageOrigin origin = classify_uncached(url);
  std::lock_guard lock(schemes_mutex_);
  // A scheme registered meanwhile may have changed the answer: not kept.
  if (schemes_seen == schemes_changes_) {
    // Address and answer change under one lock, so no thread can pair one address with another's
    // origin.
    classified_url_ = url;
    classified_ = origin;
  }
  return origin;
}

PageOrigin Bridge::classify_uncached(std::string_view url) const {
  // An address that URL readers could read differently is never local.
  auto page = settings::read_page_origin(url);
  if (!page) return RemoteOrigin{std::string(url)};
  if (page->scheme() == kAppHostScheme && page->host() == kAppHostHost) return LocalOrigin{};
  if (settings::is_own_page(service_url_, *page)) return LocalOrigin{};
  {
    std::lock_guard lock(schemes_mutex_);
    if (std::ranges::find(local_schemes_, page->scheme()) != local_schemes_.end())
      return LocalOrigin{};
  }
  return RemoteOrigin{std::string(url)};
}

bool Bridge::key_matches(std::string_view key) const {
  // Constant time over the expected key's length.
  unsigned char diff = key.size() == invoke_key_.size() ? 0 : 1;
  for (std::size_t i = 0; i < invoke_key_.size(); ++i) {
    // A short key is padded with zeros to keep the loop length fixed. The padding cannot produce a
    // match, as unequal lengths have already set `diff` to 1.
    const char received = i < key.size() ? key[i] : '\0';
    // Differences only accumulate: one unequal byte leaves a bit set that later equal bytes cannot
    // clear.
    diff = static_cast<unsigned char>(diff | (received ^ invoke_key_[i]));
  }
  return diff == 0;
}

void Bridge::report_wrong_key(std::string_view label) const {
  // Neither key is written: the expected one would let any reader of the
  // terminal or journal call commands, and the received one is page data.
  support::RateLimitedLog::shared().write("korvel: dropped a call from the page in window `" +
                                          std::string(label) + "`: wrong invoke key");
}

void Bridge::dispatch(Call call, Resolver resolver) {
  const PageOrigin origin = classify(call.url);
  const bool local = std::holds_alternative<LocalOrigin>(origin);

  if (!key_matches(call.key)) {
    report_wrong_key(call.label);
    return;
  }

  // The window and its web view share the label; a grant may name either.
  const AccessAnswer access = table_->resolve(call.command, call.label, call.label, origin);

  const bool facility_command = call.command.starts_with(kPluginPrefix);
  // Views into the call's command, which outlives the dispatch.
  std::string_view prefix;
  std::string_view short_name;
  if (facility_command) {
    const std::string_view rest = std::string_view(call.command).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    prefix = rest.substr(0, bar);
    if (bar != std::string_view::npos) {
      const std::string_view after = rest.substr(bar + 1);
      short_name = after.substr(0, after.find('|'));
    }
  }

  if ((facility_command || access.own_manifest || !local) && call.command != kChannelFetchCommand &&
      !access.grants) {
    resolver.reject(not_allowed_text(call.command));
    return;
  }

  // A handler that throws must not take the UI thread with it; the call is
  // answered with what went wrong, unless it already was.
  auto guarded = [&](auto&& handle) {
    try {
      return handle();
    } catch (const std::exception& e) {
      resolver.reject(e.what());
    } catch (...) {
      resolver.reject("command failed");
    }
    return true;
  };

  if (facility_command) {
    if (prefix == kChannelFacility) {
      if (!guarded([&] { return channels_->handle(short_name, call, resolver); }))
        resolver.reject(not_found_text(short_name));
      return;
    }
    auto it =
        std::ranges::find_if(facilities_, [&](const auto& f) { return f->prefix() == prefix; });
    if (it == facilities_.end()) return resolver.reject(not_found_text(short_name));
    guarded([&] {
      (*it)->handle(short_name, call, resolver);
      return true;
    });
    return;
  }

  const bool handled = own_handler_ &&
                       guarded([&] { return own_handler_(call.command, call, resolver); });
  if (!handled) resolver.reject(not_found_text(call.command));
}

Resolver Bridge::page_resolver(const std::string& label, std::uint64_t load, std::uint32_t callback,
                               std::uint32_t error) const {
  return Resolver([route = route_, label, load, callback, error](Answer answer) {
    if (route) route->answer(label, load, callback, error, answer);
  });
}

void Bridge::receive(const platform::PageMessage& message, const PageLoads::Page& page) {
  if (!message.reply || page.navigating || !route_) return receive_guarded(message, page);
  auto reply = route_->handle(message.label, page.load, [&] { receive_guarded(message, page); });
  if (reply) message.reply(std::move(*reply));
}

void Bridge::receive_guarded(const platform::PageMessage& message, const PageLoads::Page& page) {
  // The last line of defence for the toolkit's callback: whatever slipped
  // through costs this one call, not the program.
  try {
    receive_unguarded(message, page);
  } catch (const std::exception& e) {
    support::RateLimitedLog::shared().write("korvel: dropped a call from the page in window `" +
                                            message.label + "`: " + e.what());
  } catch (...) {
    support::RateLimitedLog::shared().write("korvel: dropped a call from the page in window `" +
                                            message.label + "`");
  }
}

void Bridge::receive_unguarded(const platform::PageMessage& message, const PageLoads::Page& page) {
  auto call = read_call_message(message);
  if (!call) {
    const MalformedCall& bad = call.error();
    if (!bad.error) return;
    if (!bad.key || !key_matches(*bad.key)) {
      report_wrong_key(message.label);
      return;
    }
    page_resolver(message.label, page.load, 0, *bad.error).reject(bad.text);
    return;
  }
  call->url = page.url;
  call->load = page.load;
  auto resolver = page_resolver(call->label, call->load, call->callback, call->error);
  dispatch(std::move(*call), std::move(resolver));
}

std::vector<std::string> Bridge::page_scripts(const std::string& label) const {
  std::vector<std::string> scripts;
  scripts.push_back(script("bridge_marker.js"));
  scripts.push_back(
      support::fill_template(korvel::embedded("bridge_transport.js"),
                             {{"__KORVEL_INVOKE_KEY__", script_string(invoke_key_)}}));
  scripts.push_back(support::fill_template(korvel::embedded("bridge_metadata.js"),
                                           {{"__KORVEL_WINDOW_LABEL__", script_string(label)},
                                            {"__KORVEL_WEBVIEW_LABEL__", script_string(label)}}));
  scripts.push_back(script("bridge_core.js"));
  for (const auto& facility : facilities_) {
    for (auto& text : facility->page_scripts()) scripts.push_back(std::move(text));
  }
  return scripts;
}

}  // namespace korvel::bridge
