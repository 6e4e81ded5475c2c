#include "settings/url.hpp"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace korvel::settings {

// Builds the addresses that from_guri has read.
class UrlReader {
 public:
  static Url make(std::string text, std::string scheme, std::string host, std::string path,
                  int port);
};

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
// (escapes are already decoded here), ";" (GLib's reader ends a host there,
// so the address would not read back as itself) and every control character.
bool plain_host_name(std::string_view host) {
  constexpr std::string_view kForbidden = " #%/:;<>?@[\\]^|";
  return !host.empty() && std::ranges::none_of(host, [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || kForbidden.find(c) != std::string_view::npos;
  });
}

// IPv6 as browsers write it: lower-case hex pieces, the first longest run of
// two or more zero pieces as "::", and never a dotted IPv4 tail.
std::string ipv6_text(const in6_addr& address) {
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < pieces.size(); ++i)
    pieces[i] = (unsigned{address.s6_addr[2 * i]} << 8) | address.s6_addr[2 * i + 1];
  std::size_t run_at = pieces.size(), run_length = 1;
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i;
    while (j < pieces.size() && pieces[j] == 0) ++j;
    if (j - i > run_length) run_at = i, run_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i == run_at) {
      out += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    char piece[8];
    std::snprintf(piece, sizeof piece, "%x", pieces[i]);
    out += piece;
    if (i + 1 < pieces.size()) out += ':';
  }
  return out;
}

// One part of a numeric host as browsers read it: decimal, octal after a
// leading "0", hex after "0x"; nullopt when it is none.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    unsigned digit = 16;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (digit >= radix) return std::nullopt;
    // Anything past 2^32 is out of range however long it goes on.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// The labels of a lower-case host name, less one empty last label.
std::vector<std::string_view> host_labels(std::string_view name) {
  std::vector<std::string_view> labels;
  for (std::size_t at = 0;;) {
    const auto dot = name.find('.', at);
    labels.push_back(name.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  return labels;
}

// A host whose last label is a number is an IPv4 address to browsers, in any
// of the forms they read ("127.1", "0x7f.0.0.1", "2130706433", a trailing
// dot), or no host at all ("1.2.3.256"). nullopt: not a number; "" no host.
std::optional<std::string> numeric_host(std::string_view name) {
  const auto labels = host_labels(name);
  const std::string_view last = labels.back();
  const bool number =
      (!last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; })) ||
      ipv4_number(last).has_value();
  if (!number) return std::nullopt;
  if (labels.size() > 4) return std::string();
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto value = ipv4_number(labels[i]);
    if (!value) return std::string();
    const bool is_last = i + 1 == labels.size();
    const std::uint64_t limit = is_last ? std::uint64_t{1} << (8 * (5 - labels.size())) : 256;
    if (*value >= limit) return std::string();
    address += is_last ? *value : *value << (8 * (3 - i));
  }
  in_addr v4{};
  v4.s_addr = htonl(static_cast<std::uint32_t>(address));
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &v4, text, sizeof text);
  return std::string(text);
}

// The host as browsers write it: lower case, numbers in any IPv4 form as a
// dotted quad, IPv6 in its shortest form; nullopt when it is no host. The
// brackets are added by the caller.
std::optional<std::string> canonical_host(std::string_view host) {
  if (host.find(':') != std::string_view::npos) {
    // Already checked by GLib; zone ids are refused, as browsers do.
    in6_addr v6{};
    const std::string literal(host);
    if (inet_pton(AF_INET6, literal.c_str(), &v6) != 1) return std::nullopt;
    return ipv6_text(v6);
  }
  if (!plain_host_name(host)) return std::nullopt;
  std::string name = lower(host);
  if (auto number = numeric_host(name)) {
    if (number->empty()) return std::nullopt;
    return number;
  }
  return name;
}

// Whether GLib's reader ends the authority of `text` (an address or a
// reference) where browsers do. Both drop tabs and newlines; browsers end it
// at a backslash too (http and the like) or refuse one there, and GLib's
// relaxed reader ends the host at ";" where browsers read on.
bool authority_read_alike(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') s += c;
  }
  std::string_view rest = s;
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 0x20) rest.remove_prefix(1);
  const auto scheme_end = rest.find_first_of(":/?#");
  if (scheme_end != std::string_view::npos && rest[scheme_end] == ':')
    rest.remove_prefix(scheme_end + 1);
  if (!rest.starts_with("//")) return true;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('\\') != std::string_view::npos) return false;
  const auto at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority
                                                                  : authority.substr(at + 1);
  return host_port.find(';') == std::string_view::npos;
}

// An address read by GLib, as this program reads it; nullopt where a
// browser would read it otherwise or it would not read back as itself.
std::optional<Url> from_guri(GUri* uri) {
  const std::string scheme = lower(g_uri_get_scheme(uri));
  const char* raw_host = g_uri_get_host(uri);
  const char* path_text = g_uri_get_path(uri);
  const std::string_view path = path_text;
  std::string host;
  if (scheme == "file") {
    // Local files only, and only absolute paths ("file:x" has none).
    const std::string name = lower(raw_host ? raw_host : "");
    if (!name.empty() && name != "localhost") return std::nullopt;
    if (!path.empty() && path.front() != '/') return std::nullopt;
  } else {
    // Only addresses with an authority: "mailto:" and "about:" are no places.
    if (raw_host == nullptr) return std::nullopt;
    // A path after a host starts with "/" (g_uri_build asks it); any other
    // means GLib ended the host early, where a browser reads on.
    if (!path.empty() && path.front() != '/') return std::nullopt;
    auto canonical = canonical_host(raw_host);
    if (!canonical) return std::nullopt;
    host = std::move(*canonical);
  }
  const int port = g_uri_get_port(uri);
  // The paths checked above are what g_uri_build asks of its parts.
  UriPtr built(g_uri_build(kFlags, scheme.c_str(), g_uri_get_userinfo(uri), host.c_str(), port,
                           path_text, g_uri_get_query(uri), g_uri_get_fragment(uri)));
  if (!built) return std::nullopt;
  GChars written(g_uri_to_string(built.get()));
  if (!written) return std::nullopt;
  return UrlReader::make(written.get(), scheme,
                         host.find(':') == std::string::npos ? host : "[" + host + "]",
                         std::string(path), port);
}

// GLib decodes escapes of unreserved characters, which can make a new escape
// of a stray "%" ("%3%30" reads "%30"): an address is read again until its
// text stays, so that it reads back as itself; one that does not settle
// within a few reads is none.
std::optional<Url> settled(std::optional<Url> url) {
  for (int read = 0; url && read < 8; ++read) {
    UriPtr again(g_uri_parse(url->str().c_str(), kFlags, nullptr));
    auto next = again ? from_guri(again.get()) : std::nullopt;
    if (next && *next == *url) return url;
    url = std::move(next);
  }
  return std::nullopt;
}

}  // namespace

Url UrlReader::make(std::string text, std::string scheme, std::string host, std::string path,
                    int port) {
  Url u;
  u.text_ = std::move(text);
  u.scheme_ = std::move(scheme);
  u.host_ = std::move(host);
  u.path_ = std::move(path);
  if (port >= 0) u.port_ = static_cast<unsigned>(port);
  return u;
}

std::optional<Url> Url::parse(std::string_view absolute) {
  const std::string text(absolute);
  if (text.find('\0') != std::string::npos || !authority_read_alike(text)) return std::nullopt;
  UriPtr uri(g_uri_parse(text.c_str(), kFlags, nullptr));
  if (!uri) return std::nullopt;
  return settled(from_guri(uri.get()));
}

std::optional<Url> Url::join(std::string_view reference) const {
  const std::string ref(reference);
  if (ref.find('\0') != std::string::npos || !authority_read_alike(ref)) return std::nullopt;
  UriPtr base(g_uri_parse(text_.c_str(), kFlags, nullptr));
  if (!base) return std::nullopt;
  // Resolved as parts: GLib's string join logs a critical for parts that do
  // not fit together, such as a host followed by ";x".
  UriPtr joined(g_uri_parse_relative(base.get(), ref.c_str(), kFlags, nullptr));
  if (!joined) return std::nullopt;
  return settled(from_guri(joined.get()));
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
  const auto colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(address[0])) return false;
  for (const char c : address.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // Only the authority decides the origin: what follows its end ("/", "?" or
  // "#", where every reader ends it) is the page's own business. A backslash
  // or whitespace before that end is read differently by browsers (one ends
  // the authority at "\\", the other drops tabs), so the plain characters
  // below leave them out.
  const std::string_view rest = address.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // One "user:password@" of the characters a browser writes there ("%" kept
  // as it is) reads alike everywhere; more than one "@" does not.
  if (const auto at = authority.find('@'); at != std::string_view::npos) {
    constexpr std::string_view kUserMarks = "-._~:!$&'()*+,;=%";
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

std::optional<Url> read_page_origin(std::string_view page_address) {
  // An address that URL readers could read differently is never the
  // program's own.
  if (!has_plain_authority(page_address)) return std::nullopt;
  return Url::parse(page_address);
}

bool is_own_page(const Url& service, const Url& page) { return same_origin(service, page); }

bool is_own_page(const Url& service, std::string_view page_address) {
  auto page = read_page_origin(page_address);
  return page && is_own_page(service, *page);
}

}  // namespace korvel::settings
