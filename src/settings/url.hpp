#pragma once
// Web addresses, parsed and joined by GLib's URI reader.

#include <optional>
#include <string>
#include <string_view>

namespace korvel::settings {

class Url {
 public:
  // An absolute address of any scheme; nullopt when it does not parse.
  static std::optional<Url> parse(std::string_view absolute);

  // RFC 3986 reference resolution against this address.
  std::optional<Url> join(std::string_view reference) const;

  const std::string& str() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // lower case; IPv6 in brackets
  // The port, the scheme's default made explicit; nullopt when it has none.
  std::optional<unsigned> port() const { return port_; }
  const std::string& path() const { return path_; }

  bool operator==(const Url& other) const { return text_ == other.text_; }

 private:
  friend class UrlReader;
  std::string text_, scheme_, host_, path_;
  std::optional<unsigned> port_;
};

// Same scheme, host and port, default ports made explicit.
bool same_origin(const Url& a, const Url& b);

// The address a window loads for its page: an absolute page unchanged, the
// exact relative page "index.html" as the base itself, any other relative page
// joined to the base.
std::optional<Url> resolve_page(const Url& base, std::string_view page);

// Whether every URL reader reads the same scheme, host and port from an
// address: "scheme://", at most one "user:password@" of the characters a
// browser writes there, then only host and port characters (no escapes, no backslash, no
// whitespace), ended by "/", "?", "#" or the end. What follows that end does
// not count. A browser and GLib disagree on addresses such as
// "https://evil.example\@korvel.tw/".
bool has_plain_authority(std::string_view address);

// A page's address as the program reads it for its origin: parsed only when
// its authority is plain; nullopt for any other (never one of its own).
std::optional<Url> read_page_origin(std::string_view page_address);

// Whether a page's address is one of the program's own pages: its authority
// is plain and it has the service's scheme, host and port. The second form
// takes an address read_page_origin has read.
bool is_own_page(const Url& service, std::string_view page_address);
bool is_own_page(const Url& service, const Url& page);

}  // namespace korvel::settings
