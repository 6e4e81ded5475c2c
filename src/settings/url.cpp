#include "settings/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace korvel::settings {
namespace {

struct CurlUrlFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(h, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(out);
  return std::string(out);
}

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return s;
}

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

std::optional<Url> from_handle(CURLU* h, auto make) {
  auto text = get_part(h, CURLUPART_URL);
  auto scheme = get_part(h, CURLUPART_SCHEME);
  if (!text || !scheme) return std::nullopt;
  auto host = get_part(h, CURLUPART_HOST).value_or("");
  auto path = get_part(h, CURLUPART_PATH).value_or("");
  std::optional<unsigned> port;
  if (auto p = get_part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p->data(), p->data() + p->size(), value);
    if (ec == std::errc{} && end == p->data() + p->size()) port = value;
  }
  return make(std::move(*text), lower(std::move(*scheme)), lower(std::move(host)),
              std::move(path), port);
}

}  // namespace

std::optional<Url> Url::parse(std::string_view absolute) {
  CurlUrl h(curl_url());
  if (!h) return std::nullopt;
  const std::string text(absolute);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), kParseFlags) != CURLUE_OK)
    return std::nullopt;
  return from_handle(h.get(), [](std::string t, std::string s, std::string ho, std::string pa,
                                 std::optional<unsigned> po) {
    Url u;
    u.text_ = std::move(t);
    u.scheme_ = std::move(s);
    u.host_ = std::move(ho);
    u.path_ = std::move(pa);
    u.port_ = po;
    return u;
  });
}

std::optional<Url> Url::join(std::string_view reference) const {
  CurlUrl h(curl_url());
  if (!h) return std::nullopt;
  const std::string ref(reference);
  if (ref.find('\0') != std::string::npos) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, text_.c_str(), kParseFlags) != CURLUE_OK ||
      curl_url_set(h.get(), CURLUPART_URL, ref.c_str(), kParseFlags) != CURLUE_OK)
    return std::nullopt;
  auto joined = get_part(h.get(), CURLUPART_URL);
  if (!joined) return std::nullopt;
  return parse(*joined);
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
