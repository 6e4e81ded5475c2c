// The own-page rule (settings::is_own_page, and Bridge::classify built on
// it) against a hand-written parser of plain absolute addresses: where that
// parser reads an address, both must agree on whether it is the service's
// own; addresses it does not read (percent-encoded or IPv6 hosts, numeric
// host forms other than a dotted quad, spaces, ...) are only run.
//
// Input: service selector byte, then the page address.

#include <optional>

#include "bridge/bridge.hpp"
#include "fuzz_support.hpp"

using namespace korvel;

namespace {

struct Parts {
  std::string scheme, host;
  unsigned port = 0;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool unreserved(char c) {
  return alpha(c) || digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool sub_delim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

// A host the oracle reads: DNS-style labels, or a dotted quad without
// leading zeros. Anything a browser would read as another numeric form is
// left out.
bool plain_host(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  for (char c : host)
    if (!alpha(c) && !digit(c) && c != '-' && c != '.') return false;
  const auto dot = host.rfind('.');
  const std::string_view last = host.substr(dot == std::string_view::npos ? 0 : dot + 1);
  if (last.empty() || !(digit(last[0]))) return true;
  // Numeric last label: only a canonical dotted quad.
  int parts = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    auto end = host.find('.', at);
    if (end == std::string_view::npos) end = host.size();
    const auto part = host.substr(at, end - at);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    unsigned v = 0;
    for (char c : part) {
      if (!digit(c)) return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 255) return false;
    ++parts;
    at = end + 1;
  }
  return parts == 4;
}

std::optional<Parts> parse(std::string_view s) {
  Parts p;
  std::size_t i = 0;
  if (s.empty() || !alpha(s[0])) return std::nullopt;
  while (i < s.size() && (alpha(s[i]) || digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    p.scheme += lower(s[i++]);
  if (s.substr(i, 3) != "://") return std::nullopt;
  i += 3;
  auto end = s.find_first_of("/?#", i);
  if (end == std::string_view::npos) end = s.size();
  std::string_view authority = s.substr(i, end - i);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    for (char c : authority.substr(0, at))
      if (!unreserved(c) && !sub_delim(c) && c != ':') return std::nullopt;
    authority.remove_prefix(at + 1);
  }
  std::string_view port_text;
  if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    port_text = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  if (!plain_host(authority)) return std::nullopt;
  for (char c : authority) p.host += lower(c);
  if (port_text.empty()) {
    // An empty port is the scheme's default, as RFC 3986 allows.
    p.port = default_port(p.scheme).value_or(0);
  } else {
    if (port_text.size() > 5) return std::nullopt;
    for (char c : port_text) {
      if (!digit(c)) return std::nullopt;
      p.port = p.port * 10 + static_cast<unsigned>(c - '0');
    }
    if (p.port > 65535) return std::nullopt;
  }
  for (std::size_t j = end; j < s.size(); ++j) {
    const char c = s[j];
    if (c == '%') {
      if (j + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[j + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(s[j + 2])))
        return std::nullopt;
      j += 2;
      continue;
    }
    if (!unreserved(c) && !sub_delim(c) &&
        std::string_view(":@/?#").find(c) == std::string_view::npos)
      return std::nullopt;
  }
  return p;
}

struct Service {
  std::string_view text;
  Parts parts;
  std::shared_ptr<bridge::Bridge> bridge;
};

Service make_service(std::string_view text, Parts parts) {
  auto url = settings::Url::parse(text);
  fuzz::check(url.has_value(), "the service address parses");
  return {text, std::move(parts),
          std::make_shared<bridge::Bridge>(*url, bridge::build_permission_table(), "k")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Service services[] = {
      make_service("https://korvel.tw/", {"https", "korvel.tw", 443}),
      make_service("http://127.0.0.1:8000/", {"http", "127.0.0.1", 8000}),
  };
  if (size < 1) return 0;
  const Service& service = services[data[0] % 2];
  const std::string_view address(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto url = settings::Url::parse(service.text);
  const bool own = settings::is_own_page(*url, address);
  const bool local = std::holds_alternative<bridge::LocalOrigin>(service.bridge->classify(address));
  const auto parts = parse(address);
  if (!parts) {
    fuzz::check(!own || local, "an own page is local");
    return 0;
  }
  const bool want_own = parts->scheme == service.parts.scheme &&
                        parts->host == service.parts.host && parts->port == service.parts.port;
  if (own != want_own) {
    std::fprintf(stderr, "own-page rule says %d, the oracle %d\n", own, want_own);
    fuzz::fail("own-page rule and oracle disagree");
  }
  const bool want_local = want_own || (parts->scheme == "apphost" && parts->host == "localhost");
  fuzz::check(local == want_local, "classify agrees with the oracle");
  return 0;
}
