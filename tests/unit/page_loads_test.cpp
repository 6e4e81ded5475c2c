// Page loads: scripts reach only the load they are meant for, wait while a
// navigation is under way, and run only in a page of the load's origin.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/page_loads.hpp"
#include "support/memory_backend.hpp"

namespace korvel::bridge {
namespace {

using Kind = platform::PageLoadEvent::Kind;

// Drives PageLoads with hand-made load events and reads what reached the in-memory window. No
// event is reported during set-up, so a test begins with a window that has no current page.
struct PageLoadsTest : ::testing::Test {
  // Must stay above `loads`: members are initialised in declaration order, and `loads` is built
  // from it.
  test::MemoryApp app;
  PageLoads loads{app};
  std::vector<std::string> forgotten;

  void SetUp() override {
    loads.on_forget([this](const std::string& label) { forgotten.push_back(label); });
    platform::WindowSpec spec;
    spec.settings.label = "main";
    spec.url = "https://korvel.tw/";
    ASSERT_TRUE(app.create_window(spec).has_value());
  }
  void report(Kind kind, std::string url = "") { loads.page_load("main", {kind, std::move(url)}); }
  // Plays a whole navigation and returns the number of the load it made. The result of current()
  // is dereferenced unchecked, so this suits only navigations that leave a page behind.
  std::uint64_t navigate(const std::string& url) {
    report(Kind::Started);
    report(Kind::Committed, url);
    report(Kind::Finished);
    return loads.current("main")->load;
  }
  const std::vector<std::string>& scripts() { return app.window("main")->scripts; }
  // Expected scripts are built with the function under test, so these tests check which script
  // arrives and under which origin. The wrapping text itself is pinned by TheGuardQuotesTheOrigin.
  static std::string in(std::string_view origin, std::string script) {
    return PageLoads::guarded(origin, std::move(script));
  }
};

TEST_F(PageLoadsTest, ScriptsReachTheirOwnLoadOnly) {
  EXPECT_FALSE(loads.current("main").has_value()) << "nothing has committed yet";
  const auto first = navigate("https://korvel.tw/");
  loads.evaluate("main", first, "one()");
  EXPECT_EQ(scripts(), (std::vector<std::string>{in("https://korvel.tw", "one()")}));

  const auto second = navigate("https://korvel.tw/");  // a reload keeps the address
  EXPECT_NE(first, second);
  // Two layers: the outer optional tells whether the callback ran at all, the inner expected
  // whether the script was accepted. A stale load must answer with an error at once, not stay
  // silent.
  std::optional<std::expected<void, std::string>> outcome;
  loads.evaluate("main", first, "stale()", [&](auto done) { outcome = done; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
  loads.evaluate("main", second, "two()");
  EXPECT_EQ(scripts().back(), in("https://korvel.tw", "two()"));
  EXPECT_EQ(scripts().size(), 2U);
  // No load has the number 0, and no window is called `other`. Both calls leave the count at 2
  // and, having no callback, fail quietly.
  loads.evaluate("main", 0, "never()");
  loads.evaluate("other", second, "never()");
  EXPECT_EQ(scripts().size(), 2U);
}

TEST_F(PageLoadsTest, ScriptsWaitWhileANavigationIsUnderWay) {
  const auto load = navigate("https://korvel.tw/");
  // The navigation comes to nothing: the page is still there and gets them.
  report(Kind::Started);
  // An address reported between Started and Committed belongs to the navigation, not to the
  // document still shown, so it must change neither the page's address nor the origin used in the
  // guard.
  report(Kind::UrlChanged, "https://evil.example/");
  loads.evaluate("main", load, "held()");
  EXPECT_TRUE(scripts().empty());
  EXPECT_EQ(loads.current("main")->url, "https://korvel.tw/") << "the document's address stays";
  // Finished without a Committed before it means the old document stayed, so the queue is sent to
  // it under its own origin.
  report(Kind::Finished);
  EXPECT_EQ(scripts(), (std::vector<std::string>{in("https://korvel.tw", "held()")}));

  // The navigation brings a new document: what waited for the old one goes.
  report(Kind::Started);
  int dropped = 0;
  // Adds 1 for an error and 0 for a success, so the total of 1 below shows that the callback ran
  // and was refused.
  loads.evaluate("main", load, "lost()", [&](auto done) { dropped += done ? 0 : 1; });
  report(Kind::Committed, "https://evil.example/");
  report(Kind::Finished);
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(scripts().size(), 1U);
}

TEST_F(PageLoadsTest, TheEndOfAPageIsToldOnce) {
  navigate("https://korvel.tw/");
  EXPECT_TRUE(forgotten.empty()) << "the first page replaces nothing";
  report(Kind::Started);
  report(Kind::Finished);
  EXPECT_TRUE(forgotten.empty()) << "a navigation without a new document ends nothing";
  // This commit replaces the first page, which gives one entry; destroying the window then ends
  // the second page, which gives the other.
  navigate("https://korvel.tw/b");
  EXPECT_EQ(forgotten, (std::vector<std::string>{"main"}));
  loads.window_destroyed("main");
  EXPECT_EQ(forgotten, (std::vector<std::string>{"main", "main"}));
  EXPECT_FALSE(loads.current("main").has_value());
  // The page is already gone, so a repeated report finds nothing to end and the list stays at two.
  loads.window_destroyed("main");
  EXPECT_EQ(forgotten.size(), 2U) << "a page ends once";
}

// A page's end drops what waited for it, however it ended.
TEST_F(PageLoadsTest, EveryEndDropsTheScriptsThatWaited) {
  const std::function<void()> ends[] = {
      [&] { report(Kind::Committed, "https://korvel.tw/next"); },
      [&] { loads.window_destroyed("main"); },
      [&] { loads.web_process_ended("main"); },
  };
  for (const auto& end : ends) {
    forgotten.clear();
    const auto load = navigate("https://korvel.tw/");
    // The first way to end a page leaves its successor in place, so the next round's navigate()
    // ends that one and adds an entry. Clearing here leaves only what end() causes.
    forgotten.clear();
    report(Kind::Started);
    std::optional<std::expected<void, std::string>> outcome;
    loads.evaluate("main", load, "waits()", [&](auto done) { outcome = done; });
    end();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, std::unexpected(std::string("the page went away")));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"main"}));
    loads.evaluate("main", load, "late()", [&](auto done) { outcome = done; });
    EXPECT_EQ(*outcome, std::unexpected(std::string("the page went away")));
    // Closes the navigation opened above, so that the next round does not begin with one still
    // under way.
    report(Kind::Finished);
  }
  EXPECT_TRUE(scripts().empty());
}

TEST_F(PageLoadsTest, InPageNavigationKeepsTheLoadAndMovesTheAddress) {
  const auto load = navigate("https://korvel.tw/");
  // With no navigation under way the same event does move the address. The load number stays, so a
  // script meant for this load still reaches it.
  report(Kind::UrlChanged, "https://korvel.tw/#alerts");
  EXPECT_EQ(loads.current("main")->load, load);
  EXPECT_EQ(loads.current("main")->url, "https://korvel.tw/#alerts");
}

TEST_F(PageLoadsTest, APageWithoutAnOriginToGuardWithGetsNoScripts) {
  // A committed page the program cannot write the origin of: an unguarded
  // script could run in whatever document comes next, so none is sent.
  for (const std::string url : {"https://;orvel.tw/", "https://korvel.tw;/", "file:///tmp/a",
                                "about:blank", "data:text/html,x"}) {
    // Such a page still counts as a load and has a number; it is evaluate() that turns the script
    // away, through the callback.
    const auto load = navigate(url);
    std::optional<std::expected<void, std::string>> outcome;
    loads.evaluate("main", load, "never()", [&](auto done) { outcome = done; });
    ASSERT_TRUE(outcome.has_value()) << url;
    EXPECT_FALSE(outcome->has_value()) << url;
  }
  EXPECT_TRUE(scripts().empty());
  // The guard must match what the browser reports, so the IPv4 tail is written in hex: 127 and 0
  // make 7f00, 0 and 1 make 1. Port 8 is not the default for http and stays.
  loads.evaluate("main", navigate("http://[::ffff:127.0.0.1]:8/"), "v6()");
  EXPECT_EQ(scripts(), (std::vector<std::string>{in("http://[::ffff:7f00:1]:8", "v6()")}));
}

TEST(PageOrigin, WrittenAsABrowserWritesLocationOrigin) {
  struct Row {
    std::string url;
    std::optional<std::string> origin;
  };
  // Scheme and host go to lower case; user, path, query, fragment and default port (443 for https,
  // 80 for http) go. In IPv6 the longest run of zero groups becomes `::`, the first one on a tie,
  // and a single zero stays: 1:0:0:2:0:0:0:3 has runs of two and three, so the second is
  // shortened. Other schemes and malformed hosts give no origin.
  const Row rows[] = {
      {"https://korvel.tw/", "https://korvel.tw"},
      {"https://korvel.tw:443/mini?x#y", "https://korvel.tw"},
      {"HTTPS://KORVEL.TW/", "https://korvel.tw"},
      {"https://korvel.tw:8443/", "https://korvel.tw:8443"},
      {"https://u:p@korvel.tw/", "https://korvel.tw"},
      {"http://127.0.0.1:47811/a", "http://127.0.0.1:47811"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]"},
      {"http://[0:0:0:0:0:0:1.2.3.4]/", "http://[::102:304]"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]"},
      {"http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]"},
      {"http://[ABCD::]/", "http://[abcd::]"},
      {"http://example.com:80/", "http://example.com"},
      {"https://;orvel.tw/", std::nullopt},
      {"https://korvel.tw;/", std::nullopt},
      {"wss://korvel.tw/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"about:blank", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(PageLoads::page_origin(row.url), row.origin) << row.url;
}

TEST(PageOrigin, TheGuardQuotesTheOrigin) {
  // The quote in the origin is escaped, or it would close the string literal early. The script
  // stands on lines of its own, so a line comment at its end cannot swallow the closing brace.
  EXPECT_EQ(PageLoads::guarded("https://a\"b", "x()"),
            "if (location.origin === \"https://a\\\"b\") {\nx()\n}");
}

}  // namespace
}  // namespace korvel::bridge
