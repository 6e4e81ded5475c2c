// Reads addresses, one JSON string a line, and writes for each how this
// program reads it, one JSON object a line: the text it writes (null where it
// reads no address), whether that text reads back as itself, whether the page
// is an own page of each service given as an argument, and the page origin
// its scripts are guarded with (null: no scripts). GLib complaining about any
// of it ends the probe.

#include <glib.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/page_loads.hpp"
#include "settings/url.hpp"

using namespace korvel;
using Json = nlohmann::json;

namespace {

void complain(const char*, GLogLevelFlags, const char* message, void*) {
  std::fprintf(stderr, "GLib complained: %s\n", message);
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_handler("GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                    complain, nullptr);
  std::vector<settings::Url> services;
  for (int i = 1; i < argc; ++i) {
    auto service = settings::Url::parse(argv[i]);
    if (!service) {
      std::fprintf(stderr, "not a service address: %s\n", argv[i]);
      return 2;
    }
    services.push_back(*service);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string address = Json::parse(line).get<std::string>();
    Json out = Json::object();
    const auto url = settings::Url::parse(address);
    out["text"] = url ? Json(url->str()) : Json(nullptr);
    if (url) {
      const auto again = settings::Url::parse(url->str());
      out["readsBack"] = again && *again == *url;
    }
    Json own = Json::array();
    for (const auto& service : services) own.push_back(settings::is_own_page(service, address));
    out["own"] = std::move(own);
    const auto origin = bridge::PageLoads::page_origin(address);
    out["origin"] = origin ? Json(*origin) : Json(nullptr);
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return 0;
}
