// The address reader on arbitrary text, not only behind the own-page guard:
// Url::parse, Url::join and resolve_page never make GLib complain, every
// address they give reads back as itself, and an own page's origin is the
// service's.
//
// Input: a base address, a NUL, then a reference (a page) against it.

#include <glib.h>

#include <string>

#include "bridge/page_loads.hpp"
#include "fuzz_support.hpp"
#include "settings/url.hpp"

using namespace korvel;

namespace {

void complain(const char*, GLogLevelFlags, const char* message, void*) {
  std::fprintf(stderr, "GLib: %s\n", message);
  fuzz::fail("GLib complained");
}

void reads_back(const std::optional<settings::Url>& url) {
  if (!url) return;
  const auto again = settings::Url::parse(url->str());
  if (!again || again->str() != url->str()) {
    std::fprintf(stderr, "read: %s\nread again: %s\n", url->str().c_str(),
                 again ? again->str().c_str() : "(nothing)");
    fuzz::fail("an address does not read back as itself");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    g_log_set_handler("GLib",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                      complain, nullptr);
    return true;
  }();
  (void)quiet;
  static const auto service = *settings::Url::parse("https://korvel.tw/");

  const auto parts = fuzz::fields(data, size, 2);
  const std::string base_text(parts[0]), reference(parts[1]);

  const auto base = settings::Url::parse(base_text);
  reads_back(base);
  (void)bridge::PageLoads::page_origin(base_text);
  if (settings::is_own_page(service, base_text)) {
    fuzz::check(bridge::PageLoads::page_origin(base_text) == "https://korvel.tw",
                "an own page has the service's origin");
  }
  reads_back(settings::resolve_page(service, reference));
  if (base) {
    reads_back(base->join(reference));
    reads_back(settings::resolve_page(*base, reference));
  }
  return 0;
}
