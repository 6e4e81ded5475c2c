#include <gtest/gtest.h>

#include "settings/url.hpp"

namespace korvel::settings {
namespace {

Url parse(std::string_view text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(*Url::parse("http://invalid/"));
}

TEST(ResolvePage, Table) {
  const Url base = parse("https://korvel.tw/");
  struct Case {
    const char* page;
    const char* want;
  } cases[] = {
      {"index.html", "https://korvel.tw/"},
      {"folder/index.html", "https://korvel.tw/folder/index.html"},
      {"mini", "https://korvel.tw/mini"},
      {"/mini", "https://korvel.tw/mini"},
      {"index.html?x=1", "https://korvel.tw/index.html?x=1"},
      {"./index.html", "https://korvel.tw/index.html"},
      {"../up", "https://korvel.tw/up"},
      {"https://example.com/a", "https://example.com/a"},
  };
  for (const auto& c : cases) {
    auto got = resolve_page(base, c.page);
    ASSERT_TRUE(got) << c.page;
    EXPECT_EQ(got->str(), c.want) << c.page;
  }
}

TEST(ResolvePage, IndexRuleIsExactText) {
  // Only the exact relative page is the base itself.
  const Url base = parse("https://korvel.tw/app/");
  EXPECT_EQ(resolve_page(base, "index.html")->str(), "https://korvel.tw/app/");
  EXPECT_EQ(resolve_page(base, "Index.html")->str(), "https://korvel.tw/app/Index.html");
}

TEST(OwnPage, Table) {
  const Url service = parse("https://korvel.tw/");
  struct Case {
    const char* page;
    bool own;
  } cases[] = {
      {"https://korvel.tw/", true},
      {"https://korvel.tw/mini?x=1#y", true},
      {"https://korvel.tw:443/alerts", true},  // default port made explicit
      {"https://KORVEL.TW/", true},            // host names are case-insensitive
      {"https://user:pw@korvel.tw/", true},    // userinfo is not part of the origin
      {"https://u;s=e!r:p$w@korvel.tw/", true},  // any plain user part
      {"http://korvel.tw/", false},            // same host, other scheme
      {"https://korvel.tw:8443/", false},      // same host, other port
      {"https://app.korvel.tw/", false},       // subdomain
      {"https://korvel.tw.evil.com/", false},
      {"https://evil.com/korvel.tw/", false},  // another host
      {"https://[::1]/", false},
      {"apphost://localhost/", false},
      {"not a url", false},
      {"", false},
      // Read with another host by a browser than by libcurl, or likely to be.
      {"https://evil.com\\@korvel.tw/", false},
      {"https://evil.com%5C@korvel.tw/", false},
      {"https://evil.com@x@korvel.tw/", false},
      {"https://korvel.tw\t.evil.com/", false},
      {"https://korvel.tw.evil.com\x01/", false},
      {"https:korvel.tw/", false},
      {"https:///korvel.tw/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_page(service, c.page), c.own) << c.page;
}

TEST(OwnPage, Ipv6AndExplicitPorts) {
  const Url v6 = parse("http://[::1]:8000/");
  EXPECT_TRUE(is_own_page(v6, "http://[::1]:8000/x"));
  EXPECT_FALSE(is_own_page(v6, "http://[::1]/x"));
  EXPECT_FALSE(is_own_page(v6, "http://127.0.0.1:8000/x"));
  const Url plain = parse("http://127.0.0.1/");
  EXPECT_TRUE(is_own_page(plain, "http://127.0.0.1:80/"));
}

TEST(Url, Parts) {
  const Url u = parse("HTTPS://Korvel.TW/a/b?q#f");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.host(), "korvel.tw");
  EXPECT_EQ(u.port(), 443u);
  EXPECT_EQ(u.path(), "/a/b");
  EXPECT_FALSE(Url::parse("relative/path"));
  EXPECT_FALSE(Url::parse(std::string_view("http://a\0b/", 11)));
}

}  // namespace
}  // namespace korvel::settings
