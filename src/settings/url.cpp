#include "settings/url.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace korvel::settings {
namespace {

struct UriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct GFree {
  void operator()(char* p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFree>;

// Lenient like a browser's reader (tabs and newlines dropped, a stray "%"
// kept), components left escaped, and the default port of http, https, ws and
// wss made explicit.
constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED |
                                               G_URI_FLAGS_SCHEME_NORMALIZE);

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// The characters no host name may hold, as browsers read them, plus "%"
// (escapes are already decoded here) and every control character.
bool plain_host_name(std::string_view host) {
  constexpr std::string_view kForbidden = " #%/:<>?@[\\]^|";
  return !host.empty() && std::ranges::none_of(host, [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || kForbidden.find(c) != std::string_view::npos;
  });
}

// The host as browsers write it: lower case, numbers in any IPv4 form as a
// dotted quad, IPv6 in its shortest form; nullopt when it is no host. The
// brackets are added by the caller.
std::optional<std::string> canonical_host(std::string_view host) {
  char text[INET6_ADDRSTRLEN];
  if (host.find(':') != std::string_view::npos) {
    // Already checked by GLib; zone ids are refused, as browsers do.
    in6_addr v6{};
    const std::string literal(host);
    if (inet_pton(AF_INET6, literal.c_str(), &v6) != 1) return std::nullopt;
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text);
  }
  if (!plain_host_name(host)) return std::nullopt;
  std::string name = lower(host);
  in_addr v4{};
  if (inet_aton(name.c_str(), &v4) != 0) {
    inet_ntop(AF_INET, &v4, text, sizeof text);
    return std::string(text);
  }
  return name;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view absolute) {
  const std::string text(absolute);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  UriPtr uri(g_uri_parse(text.c_str(), kFlags, nullptr));
  if (!uri) return std::nullopt;

  Url u;
  u.scheme_ = lower(g_uri_get_scheme(uri.get()));
  const char* raw_host = g_uri_get_host(uri.get());
  std::string host;
  if (u.scheme_ == "file") {
    // Local files only.
    const std::string name = lower(raw_host ? raw_host : "");
    if (!name.empty() && name != "localhost") return std::nullopt;
  } else {
    // Only addresses with an authority: "mailto:" and "about:" are no places.
    if (raw_host == nullptr) return std::nullopt;
    auto canonical = canonical_host(raw_host);
    if (!canonical) return std::nullopt;
    host = std::move(*canonical);
  }
  const int port = g_uri_get_port(uri.get());
  UriPtr built(g_uri_build(kFlags, u.scheme_.c_str(), g_uri_get_userinfo(uri.get()),
                           host.c_str(), port, g_uri_get_path(uri.get()),
                           g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
  GChars written(g_uri_to_string(built.get()));
  u.text_ = written.get();
  u.host_ = host.find(':') == std::string::npos ? host : "[" + host + "]";
  u.path_ = g_uri_get_path(uri.get());
  if (port >= 0) u.port_ = static_cast<unsigned>(port);
  return u;
}

std::optional<Url> Url::join(std::string_view reference) const {
  const std::string ref(reference);
  if (ref.find('\0') != std::string::npos) return std::nullopt;
  GChars joined(g_uri_resolve_relative(text_.c_str(), ref.c_str(), kFlags, nullptr));
  if (!joined) return std::nullopt;
  return parse(joined.get());
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

std::optional<Url> resolve_page(const Url& base, std::string_view page) {
  if (auto absolute = Url::parse(page)) return absolute;
  if (page == "index.html") return base;
  return base.join(page);
}

bool has_plain_authority(std::string_view address) {
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return false;
  }
  const auto colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(address[0])) return false;
  for (const char c : address.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  const std::string_view rest = address.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // One plain "user:password@" reads alike everywhere; more than one "@",
  // or escapes in it, do not.
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    constexpr std::string_view kUserMarks = "-._~:!$&'()*+,;=";
    const bool plain_user = std::ranges::all_of(authority.substr(0, at), [&](char c) {
      return is_alpha(c) || is_digit(c) || kUserMarks.find(c) != std::string_view::npos;
    });
    if (!plain_user) return false;
    authority = authority.substr(at + 1);
  }
  if (authority.empty()) return false;
  return std::ranges::all_of(authority, [&](char c) {
    return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
}

bool is_own_page(const Url& service, std::string_view page_address) {
  if (!has_plain_authority(page_address)) return false;
  auto page = Url::parse(page_address);
  return page && same_origin(service, *page);
}

}  // namespace korvel::settings
