#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/url.hpp"

namespace korvel::settings {
namespace {

// What GLib logs as critical or as a warning while it lives: a misuse of
// GLib's URI functions, which no address may cause.
class GLibComplaints {
 public:
  GLibComplaints()
      : handler_(g_log_set_handler(
            "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
            &GLibComplaints::record, this)) {}
  ~GLibComplaints() { g_log_remove_handler("GLib", handler_); }
  GLibComplaints(const GLibComplaints&) = delete;
  GLibComplaints& operator=(const GLibComplaints&) = delete;
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static void record(const char*, GLogLevelFlags, const char* message, void* self) {
    static_cast<GLibComplaints*>(self)->messages_.emplace_back(message);
  }
  unsigned handler_;
  std::vector<std::string> messages_;
};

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
      // Whatever follows the authority is the page's own: a browser leaves
      // "\\" unescaped in a query or a fragment.
      {"https://korvel.tw/?\\", true},
      {"https://korvel.tw/?q=a\\b c", true},
      {"https://korvel.tw/#x\\", true},
      {"https://korvel.tw/a\\b", true},
      {"https://korvel.tw?\\", true},
      {"https://%60@korvel.tw/", true},  // escapes in the user part
      {"https://a%3Ab%40:p%25@korvel.tw/", true},
      {"https://evil.com%5C@korvel.tw/", true},
      {"https://a%zz@korvel.tw/", true},  // a browser keeps a lone "%"
      {"https://a%6@korvel.tw/", true},
      {"https://korvel.tw;/", false},
      {"https://korvel.tw%3b/", false},
      {"https://%6borvel.tw/", false},  // escapes in the host are never plain
      {"https://korvel.tw\\.evil.com/", false},
      {"https://korvel.tw /", false},
      {"not a url", false},
      {"", false},
      // Read with another host by a browser than by Url::parse, or likely to be.
      {"https://evil.com\\@korvel.tw/", false},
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

TEST(Url, ReadsAddressesAsBrowsersDo) {
  // The address written back, the host and the port. want is nullptr when the
  // address does not parse; port -1 when there is none.
  struct Case {
    const char* text;
    const char* want;
    const char* host;
    int port;
  } cases[] = {
      // Default ports of http, https, ws and wss: made explicit in port(),
      // left out of the text.
      {"http://host", "http://host/", "host", 80},
      {"HTTP://Host:80", "http://host/", "host", 80},
      {"http://host:", "http://host/", "host", 80},
      {"http://host:0080/", "http://host/", "host", 80},
      {"https://host:443/x", "https://host/x", "host", 443},
      {"http://host:65535/", "http://host:65535/", "host", 65535},
      {"wss://h", "wss://h/", "h", 443},
      {"apphost://localhost/x", "apphost://localhost/x", "localhost", -1},
      {"http://host:65536/", nullptr, "", 0},
      {"http://host:8a/", nullptr, "", 0},
      {"http://host:+80/", nullptr, "", 0},
      // Only addresses with a host.
      {"https:/host/x", nullptr, "", 0},
      {"https:///host/x", nullptr, "", 0},
      {"https:host/x", nullptr, "", 0},
      {"http://", nullptr, "", 0},
      {"http://:80/", nullptr, "", 0},
      {"mailto:a@b", nullptr, "", 0},
      {"about:blank", nullptr, "", 0},
      {"1a://h", nullptr, "", 0},  // a scheme starts with a letter
      // Numeric hosts in any IPv4 form are written as a dotted quad.
      {"http://127.1/", "http://127.0.0.1/", "127.0.0.1", 80},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/", "127.0.0.1", 80},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", 80},
      {"http://0177.0.0.01/", "http://127.0.0.1/", "127.0.0.1", 80},
      {"http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1", 80},
      {"http://0x7F.1:8/", "http://127.0.0.1:8/", "127.0.0.1", 8},
      {"http://0x/", "http://0.0.0.0/", "0.0.0.0", 80},
      {"http://1.2.3.256/", nullptr, "", 0},  // a number, but no address
      {"http://a.1/", nullptr, "", 0},
      {"http://1.2.3.4.5/", nullptr, "", 0},
      {"http://08/", nullptr, "", 0},
      {"http://4294967296/", nullptr, "", 0},
      {"http://1.0x/", "http://1.0.0.0/", "1.0.0.0", 80},
      {"http://1.2.3.4x/", "http://1.2.3.4x/", "1.2.3.4x", 80},  // a name
      // IPv6 in its shortest form; zone ids are refused, as browsers do.
      {"http://[0:0::1]:8/", "http://[::1]:8/", "[::1]", 8},
      {"http://[::0.0.0.2]/", "http://[::2]/", "[::2]", 80},
      {"http://[::FFFF:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]", 80},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", 80},
      {"http://[0:0:1:0:0:0:0:0]/", "http://[0:0:1::]/", "[0:0:1::]", 80},
      {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/", "[1:2:3:4:5:6:7:0]", 80},
      {"http://[fe80::1%25eth0]/", nullptr, "", 0},
      {"http://[1::2:3:4:5:6:7:8]/", nullptr, "", 0},
      {"http://[v1.x]/", nullptr, "", 0},
      {"http://[::1/", nullptr, "", 0},
      {"http://[::1]x/", nullptr, "", 0},
      // Host names: lower case, escapes decoded, international names in
      // their ASCII form, and none of the characters browsers refuse.
      {"http://Korvel.TW/", "http://korvel.tw/", "korvel.tw", 80},
      {"http://h%41/", "http://ha/", "ha", 80},
      {"http://hé/", "http://xn--h-bga/", "xn--h-bga", 80},
      {"http://h%25/", nullptr, "", 0},
      {"http://h%zz/", nullptr, "", 0},
      {"http://h%2fx/", nullptr, "", 0},
      {"http://h%01/", nullptr, "", 0},
      {"http://h|x/", nullptr, "", 0},
      {"http://h^x/", nullptr, "", 0},
      {"http://h<x>/", nullptr, "", 0},
      // GLib ends a host at ";", browsers do not: refused rather than read
      // as another host, and never to be written as a text GLib refuses.
      {"https://korvel.tw;/", nullptr, "", 0},
      {"http://0;47100/", nullptr, "", 0},
      {"wss://korv;.tw/", nullptr, "", 0},
      {"https://;/", nullptr, "", 0},
      {"https://;orvel.tw/", nullptr, "", 0},
      {"https://%3b/", nullptr, "", 0},
      {"https://a%3Bb/", nullptr, "", 0},
      {"h:x/..//y", nullptr, "", 0},
      {"http://h;x/../", nullptr, "", 0},
      {"http://u;x@h;x/", nullptr, "", 0},
      {"http://u;x@h/", "http://u;x@h/", "h", 80},
      // Browsers end the authority at a backslash, GLib does not.
      {"https://evil.com\\@korvel.tw/", nullptr, "", 0},
      {"https://evil.com\\korvel.tw:8a@x/", nullptr, "", 0},
      // Path, query and fragment: dot segments removed (escaped ones too),
      // spaces and bytes above 0x7f escaped, other characters kept.
      {"http://h?q", "http://h/?q", "h", 80},
      {"http://h#f", "http://h/#f", "h", 80},
      {"http://h/a/../b/./c?x/../y#z/../w", "http://h/b/c?x/../y#z/../w", "h", 80},
      {"http://h/a/%2e%2e/b", "http://h/b", "h", 80},
      {"http://h/a|b{c}^`<>\"%zz\\é", "http://h/a|b{c}^`<>\"%zz\\%C3%A9", "h", 80},
      {"http://h/a b", "http://h/a%20b", "h", 80},
      {"http://h/a\x7f", "http://h/a%7F", "h", 80},
      // Tabs and newlines dropped, outer spaces trimmed.
      {" http://h/ ", "http://h/", "h", 80},
      {"http://h\t/x\n", "http://h/x", "h", 80},
      // User parts kept; the last "@" ends them.
      {"http://u:@h/", "http://u:@h/", "h", 80},
      {"http://u@@h/", "http://u@@h/", "h", 80},
      // Local files only.
      {"file:///tmp/a", "file:///tmp/a", "", -1},
      {"file://LocalHost/tmp/a", "file:///tmp/a", "", -1},
      {"file:/tmp/a", "file:///tmp/a", "", -1},
      {"file://other/tmp/a", nullptr, "", 0},
      {"file://127.0.0.1/tmp/a", nullptr, "", 0},
      {"file:x", nullptr, "", 0},
      {"file:x/..//y", "file:////y", "", -1},
      // Escapes stay escaped, in the case GLib writes them.
      {"http://u%3b@h/a%3b?b%3b#c%3b", "http://u%3B@h/a%3B?b%3B#c%3B", "h", 80},
      // Escapes of unreserved characters are decoded, also where that
      // makes a new one of a stray "%": read until the text stays.
      {"http://h/%7e%3%30t", "http://h/~0t", "h", 80},
  };
  const GLibComplaints complaints;
  for (const auto& c : cases) {
    const auto u = Url::parse(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(u) << c.text;
      continue;
    }
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->str(), c.want) << c.text;
    EXPECT_EQ(u->host(), c.host) << c.text;
    EXPECT_EQ(u->port() ? static_cast<int>(*u->port()) : -1, c.port) << c.text;
    // An address reads back as itself.
    const auto again = Url::parse(u->str());
    ASSERT_TRUE(again) << c.text;
    EXPECT_EQ(*again, *u) << c.text;
  }
  EXPECT_EQ(complaints.messages(), std::vector<std::string>{});
}

TEST(Url, JoinsByTheStandard) {
  struct Case {
    const char* base;
    const char* reference;
    const char* want;  // nullptr: no address
  } cases[] = {
      {"https://h/a/b?q#f", "c", "https://h/a/c"},
      {"https://h/a/b?q#f", "./c", "https://h/a/c"},
      {"https://h/a/b?q#f", "../../../c", "https://h/c"},
      {"https://h/a/b?q#f", "c/../d", "https://h/a/d"},
      {"https://h/a/b?q#f", "/c", "https://h/c"},
      {"https://h/a/b?q#f", "//x/y", "https://x/y"},
      {"https://u:p@h:8/a", "//o", "https://o/"},
      {"https://h/a/b?q#f", "?y", "https://h/a/b?y"},
      {"https://h/a/b?q#f", "#y", "https://h/a/b?q#y"},
      {"https://h/a/b?q#f", "", "https://h/a/b?q"},
      {"https://h/a/b?q#f", "..", "https://h/"},
      {"https://h/a/b#f/g", "c", "https://h/a/c"},
      {"https://h/a/b?q#f", "a b", "https://h/a/a%20b"},
      {"https://h/a/b?q#f", "c?a b#c d", "https://h/a/c?a%20b#c%20d"},
      {"https://h/a/b?q#f", "é", "https://h/a/%C3%A9"},
      {"https://h/a/b?q#f", "c\td", "https://h/a/cd"},
      {"https://h/a/b?q#f", "https://o/p", "https://o/p"},
      {"https://h/a/b?q#f", "//x y/", nullptr},
      {"https://h/a/b?q#f", "mailto:x", nullptr},
      {"https://h/a/b?q#f", "c:d", nullptr},
      {"file:///tmp/a", "b", "file:///tmp/b"},
      // Parts that do not fit together are no address, and no complaint.
      {"https://h/a/b?q#f", "h:x/..//y", nullptr},
      {"https://h/a/b?q#f", "//;x", nullptr},
      {"https://h/a/b?q#f", "//h;/x", nullptr},
      {"https://h/a/b?q#f", "//%3b/", nullptr},
      {"https://h/a/b?q#f", "//h;x/../", nullptr},
      {"https://h/a/b?q#f", "//evil\\@h/", nullptr},
      {"file:///tmp/a", "//x/y", nullptr},
  };
  const GLibComplaints complaints;
  for (const auto& c : cases) {
    const auto base = Url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    const auto got = base->join(c.reference);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.base << " + " << c.reference;
    } else {
      ASSERT_TRUE(got) << c.base << " + " << c.reference;
      EXPECT_EQ(got->str(), c.want) << c.base << " + " << c.reference;
    }
  }
  EXPECT_FALSE(parse("https://h/").join(std::string_view("a\0b", 3)));
  EXPECT_FALSE(resolve_page(parse("https://h/"), "h:x/..//y"));
  EXPECT_FALSE(resolve_page(parse("https://h/"), "//;x"));
  EXPECT_EQ(complaints.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvel::settings
