// Page recovery: a crashed web process is replaced at once until it keeps
// crashing, an unreachable service is retried after a growing wait, a
// certificate error only by the page's button; time is the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/page_recovery.hpp"
#include "bridge/page_loads.hpp"
#include "support/memory_backend.hpp"

namespace korvel::app {
namespace {

using namespace std::chrono_literals;
using Do = PageRecovery::Step::Do;
using Trouble = PageRecovery::Trouble;
using Kind = platform::LoadFailure::Kind;
using Clock = PageRecovery::Clock;

constexpr const char* kPage = "https://korvel.tw/";

using Cause = platform::LoadFailure::Cause;

// The message imitates an engine's own text. Tests compare the shown detail with other wording, so
// text that leaked through from here would be noticed.
platform::LoadFailure failure(Kind kind, std::string url = kPage) {
  return {kind, std::move(url), "Could not connect: Connection refused", Cause::Refused};
}

// The wait is 2 to the power of the retry number, in seconds, capped at 30: retry 4 gives 16, and
// retry 5 would give 32 but gives 30.
TEST(PageRecovery, BackoffDoublesFromOneSecondToThirty) {
  std::vector<long> seconds;
  for (unsigned retry = 0; retry < 8; ++retry)
    seconds.push_back(
        std::chrono::duration_cast<std::chrono::seconds>(PageRecovery::backoff(retry)).count());
  EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
  // 2 to the power of 1000 fits no integer type, so the cap has to hold without computing the
  // doubled value first.
  EXPECT_EQ(PageRecovery::backoff(1000), 30s);
}

TEST(PageRecovery, AnUnreachableServiceIsRetriedUntilItAnswers) {
  PageRecovery r;
  std::vector<Clock::duration> waits;
  // One round is a failed load, its armed retry, and the load that retry asks for. The next
  // round's failure answers that load, which is why the wait grows from round to round.
  for (int i = 0; i < 7; ++i) {
    auto shown = r.load_failed(failure(Kind::Network), true);
    ASSERT_EQ(shown.what, Do::ShowOwnPage);
    EXPECT_EQ(shown.address, kPage);
    EXPECT_EQ(shown.trouble, Trouble::Network);
    EXPECT_EQ(shown.detail, "柯維爾服務拒絕了連線，服務可能暫時停止。");
    EXPECT_TRUE(shown.retrying);
    ASSERT_TRUE(shown.delay.has_value());
    waits.push_back(*shown.delay);
    // A number that was never armed must not use up the real retry; the call after it still gets
    // its Load.
    EXPECT_EQ(r.retry_due(shown.timer + 1000).what, Do::Nothing) << "not the armed retry";
    auto retry = r.retry_due(shown.timer);
    EXPECT_EQ(retry.what, Do::Load);
    EXPECT_EQ(retry.address, kPage);
    EXPECT_EQ(r.retry_due(shown.timer).what, Do::Nothing) << "a retry runs once";
  }
  EXPECT_EQ(waits, (std::vector<Clock::duration>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));

  // Once the service's page has come, the next failure starts over.
  r.committed(kPage, true);
  EXPECT_FALSE(r.waiting());
  EXPECT_EQ(r.load_failed(failure(Kind::Network), true).delay, 1s);
}

TEST(PageRecovery, ASuccessCancelsTheArmedRetry) {
  PageRecovery r;
  // This arms a retry whose timer cannot be assumed to go away. The commit voids its number
  // instead, so that firing it later would not reload a page that is already there.
  auto shown = r.load_failed(failure(Kind::Network, "https://korvel.tw/board"), true);
  // The user pressed the button, and the page came.
  r.committed("https://korvel.tw/board", true);
  EXPECT_EQ(r.retry_due(shown.timer).what, Do::Nothing);
  EXPECT_EQ(r.network_back().what, Do::Nothing);
}

TEST(PageRecovery, OnlyTheServicesPagesFailingOnTheNetworkAreRecovered) {
  // `own` says whether the failed address belongs to the service, `what` is the expected step, and
  // `retried` whether a timer is armed with it.
  struct Row {
    Kind kind;
    bool own;
    Do what;
    bool retried;
  } rows[] = {
      {Kind::Network, true, Do::ShowOwnPage, true},
      {Kind::Certificate, true, Do::ShowOwnPage, false},
      {Kind::Other, true, Do::Nothing, false},
      {Kind::Network, false, Do::Nothing, false},
      {Kind::Certificate, false, Do::Nothing, false},
  };
  for (const auto& row : rows) {
    // A new object for each row, so that no wait or trouble carries over from the row before.
    PageRecovery r;
    auto step = r.load_failed(failure(row.kind, "https://elsewhere.example/"), row.own);
    EXPECT_EQ(step.what, row.what) << static_cast<int>(row.kind) << row.own;
    EXPECT_EQ(step.delay.has_value(), row.retried);
    EXPECT_EQ(step.retrying, row.retried);
    // Waiting goes with showing the program's page, not with having a timer: the certificate row
    // waits although nothing is armed.
    EXPECT_EQ(r.waiting(), row.what == Do::ShowOwnPage);
  }
}

TEST(PageRecovery, EachNetworkCauseIsToldInTheProgramsOwnWordsNeverTheEngines) {
  const struct {
    Cause cause;
    const char* detail;
  } kCauses[] = {
      {Cause::Refused, "柯維爾服務拒絕了連線，服務可能暫時停止。"},
      {Cause::HostNotFound, "找不到柯維爾服務的網址，請檢查網路或 DNS 設定。"},
      {Cause::TimedOut, "連線逾時：柯維爾服務沒有及時回應。"},
      {Cause::Reset, "與柯維爾服務的連線中斷了。"},
      {Cause::Offline, "這台電腦目前沒有連上網路。"},
      {Cause::Tls, "無法與柯維爾服務建立安全連線。"},
      // The reason line above it says enough.
      {Cause::Unknown, ""},
  };
  for (const auto& row : kCauses) {
    PageRecovery r;
    auto down = failure(Kind::Network);
    down.cause = row.cause;
    // The engine's text names a host and a port state. The detail must come from the cause alone,
    // so none of this may turn up in it, not even for Unknown, where the detail is empty.
    down.message = "Could not connect to 127.0.0.1: Connection refused";
    EXPECT_EQ(r.load_failed(down, true).detail, row.detail);
  }
}

TEST(PageRecovery, ACertificateErrorIsRetriedOnlyByTheButton) {
  PageRecovery r;
  auto shown = r.load_failed(failure(Kind::Certificate), true);
  EXPECT_EQ(shown.trouble, Trouble::Certificate);
  // Timer 0 stands for no retry armed, and the two automatic ways to retry, a due timer and the
  // network coming back, have to leave the page alone.
  EXPECT_EQ(shown.timer, 0U);
  EXPECT_EQ(r.network_back().what, Do::Nothing);
  // Zero must not match the zero kept for "nothing armed", or a certificate error would be retried
  // without the user.
  EXPECT_EQ(r.retry_due(0).what, Do::Nothing);
}

TEST(PageRecovery, TheNetworkComingBackRetriesAtOnceAndStartsTheWaitsOver) {
  PageRecovery r;
  PageRecovery::Step shown;
  // Four failures use up the waits of 1, 2, 4 and 8 s, so the fifth one below is given 16 s.
  for (int i = 0; i < 4; ++i) {
    shown = r.load_failed(failure(Kind::Network), true);
    r.retry_due(shown.timer);
  }
  shown = r.load_failed(failure(Kind::Network), true);
  EXPECT_EQ(shown.delay, 16s);
  // Takes the place of the armed retry: it loads now, voids the timer's number and sets the count
  // of retries back, so the next failure waits 1 s again.
  auto now = r.network_back();
  EXPECT_EQ(now.what, Do::Load);
  EXPECT_EQ(now.address, kPage);
  EXPECT_EQ(r.retry_due(shown.timer).what, Do::Nothing) << "the armed retry is spent";
  EXPECT_EQ(r.network_back().what, Do::Nothing) << "already loading";
  EXPECT_EQ(r.load_failed(failure(Kind::Network), true).delay, 1s);
}

TEST(PageRecovery, ACrashedPageIsLoadedAgainUntilItCrashesThreeTimesInAMinute) {
  PageRecovery r;
  r.committed(kPage, true);
  // Times are passed in by the caller, so the minute can be played through without sleeping.
  const Clock::time_point t0{};
  auto first = r.process_ended("https://korvel.tw/#board", t0);
  EXPECT_EQ(first.what, Do::Load);
  EXPECT_EQ(first.address, "https://korvel.tw/#board") << "the address it showed";
  // An empty address means that the caller has none to give; the last one known is used, here the
  // one with the fragment from the crash before.
  EXPECT_EQ(r.process_ended("", t0 + 20s).address, "https://korvel.tw/#board");
  // Ends at 0, 20 and 40 s make three within a minute. The third is not answered with a load but
  // with the program's page and a first wait of 1 s.
  auto third = r.process_ended("https://korvel.tw/#board", t0 + 40s);
  ASSERT_EQ(third.what, Do::ShowOwnPage);
  EXPECT_EQ(third.trouble, Trouble::Crashes);
  EXPECT_EQ(third.address, "https://korvel.tw/#board");
  EXPECT_EQ(third.delay, 1s);
  // The network says nothing about a page that crashes, so its return does not cut this wait
  // short, unlike after a failed connection.
  EXPECT_EQ(r.network_back().what, Do::Nothing) << "no network matter";
  // The process that shows the program's own page ended: that page comes
  // back, and the armed retry stays.
  auto again = r.process_ended("", t0 + 40500ms);
  EXPECT_EQ(again.what, Do::ShowOwnPage);
  EXPECT_TRUE(again.retrying);
  EXPECT_FALSE(again.delay.has_value());
  EXPECT_EQ(r.retry_due(third.timer).what, Do::Load);
  // Still crashing: the waits grow.
  r.committed("https://korvel.tw/#board", true);
  auto fourth = r.process_ended("", t0 + 42s);
  EXPECT_EQ(fourth.delay, 2s);
  EXPECT_EQ(r.retry_due(fourth.timer).address, "https://korvel.tw/#board");
  r.committed(kPage, true);
  EXPECT_EQ(r.process_ended("", t0 + 45s).delay, 4s);
}

TEST(PageRecovery, CrashesFartherApartThanAMinuteAreEachLoadedAgain) {
  PageRecovery r;
  r.committed(kPage, true);
  const Clock::time_point t0{};
  // At 31 s apart the third end comes 62 s after the first, so a minute never holds more than two
  // of them, and all ten are answered with a load.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r.process_ended(kPage, t0 + i * 31s).what, Do::Load) << i;
}

TEST(OfflinePage, SaysWhyAndLinksTheAddressWithEveryTextEscaped) {
  // Both texts carry markup on purpose. The detail goes into a paragraph and the address into a
  // quoted attribute, so angle brackets, ampersands and quotes all have to be escaped.
  const auto page = offline_page(Trouble::Network, "<b>refused</b> & \"gone\"",
                                 "https://korvel.tw/?a=1&b=\"2\"", true);
  EXPECT_NE(page.find("無法連上柯維爾服務"), std::string::npos);
  EXPECT_NE(page.find("程式會自動重試。"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;refused&lt;/b&gt; &amp; &quot;gone&quot;"), std::string::npos);
  EXPECT_NE(page.find(R"(href="https://korvel.tw/?a=1&amp;b=&quot;2&quot;">重新連線</a>)"),
            std::string::npos);
  EXPECT_EQ(page.find("<b>refused"), std::string::npos);
  // No template mark may be left over. This holds because neither of the texts passed above
  // contains one.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme: dark"), std::string::npos);

  // A value is never read as a mark.
  EXPECT_NE(offline_page(Trouble::Network, "{{address}}", "https://korvel.tw/", true)
                .find(R"(<p class="detail">{{address}}</p>)"),
            std::string::npos);

  // The last argument says whether a retry is armed. With false the sentence promising an
  // automatic retry has to be absent, since only the button will load the page.
  const auto certificate = offline_page(Trouble::Certificate, "", "https://korvel.tw/", false);
  EXPECT_NE(certificate.find("安全憑證"), std::string::npos);
  EXPECT_EQ(certificate.find("程式會自動重試。"), std::string::npos);
  const auto crashes = offline_page(Trouble::Crashes, "", "https://korvel.tw/", true);
  EXPECT_NE(crashes.find("一再意外結束"), std::string::npos);
  // After crashes the button loads the page again; there was no connection to make.
  EXPECT_NE(crashes.find(">重新載入</a>"), std::string::npos);
  EXPECT_EQ(crashes.find("重新連線"), std::string::npos);
  EXPECT_NE(certificate.find(">重新連線</a>"), std::string::npos);
  // The page is in Chinese and says so to a screen reader.
  EXPECT_NE(page.find(R"(<html lang="zh-Hant-TW">)"), std::string::npos);
}

// Runs the recoveries over the in-memory app with two windows, `main` and `mini`, so that a test
// can check that trouble in one leaves the other alone. It passes events on in the order the
// program uses.
struct PageRecoveriesTest : ::testing::Test {
  test::MemoryApp app;
  bridge::PageLoads loads{app};
  std::vector<std::string> lines;
  // The line arrives as a view, so it is copied into a string before it is kept. `lines` has to be
  // declared before the log that writes to it.
  support::RateLimitedLog log{10, 1s, [this](std::string_view line) { lines.emplace_back(line); }};
  // The clock that `recoveries` reads through its lambda whenever it wants the time. It stands
  // still until a test moves it.
  Clock::time_point now{};
  PageRecoveries recoveries{app, *settings::Url::parse("https://korvel.tw/"), log,
                            [this] { return now; }};
  std::vector<std::string> forgotten;

  void SetUp() override {
    loads.on_forget([this](const std::string& label) { forgotten.push_back(label); });
    open("main", "https://korvel.tw/");
    open("mini", "https://korvel.tw/mini");
  }
  // A window whose page at `url` has loaded.
  void open(const std::string& label, const std::string& url) {
    platform::WindowSpec spec;
    spec.settings.label = label;
    spec.url = url;
    // A fatal failure leaves only this helper, not its caller. A test that opens a window itself
    // wraps the call in ASSERT_NO_FATAL_FAILURE for that reason.
    ASSERT_TRUE(app.create_window(spec).has_value());
    commit(label, url);
  }
  void commit(const std::string& label, const std::string& url) {
    // Only Committed carries the address; the other two events are reported with an empty one.
    for (auto kind :
         {platform::PageLoadEvent::Kind::Started, platform::PageLoadEvent::Kind::Committed,
          platform::PageLoadEvent::Kind::Finished}) {
      report(label, {kind, kind == platform::PageLoadEvent::Kind::Committed ? url : ""});
    }
  }
  // As the program tells them.
  void report(const std::string& label, const platform::PageLoadEvent& event) {
    // PageLoads has to hear the event first: the address handed to showing() is read back from it,
    // and would otherwise still be that of the page before. When there is no current page,
    // showing() is left out.
    loads.page_load(label, event);
    if (auto page = loads.current(label)) recoveries.showing(label, page->url);
    recoveries.page_load(label, event);
  }
  void process_ended(const std::string& label, platform::WebProcessEnded::Reason reason) {
    // The old page is dropped first, so scripts waiting for it fail before the recovery begins to
    // load its successor.
    loads.web_process_ended(label);
    recoveries.web_process_ended(label, {reason});
  }
  test::MemoryWindow& window(std::string_view label) { return *app.window(label); }
  // The waits of the retries armed, leaving out the heartbeats' timers.
  std::vector<std::chrono::milliseconds> retries() const {
    std::vector<std::chrono::milliseconds> out;
    // Timers are told apart by their delay alone: heartbeats use 10 s and 30 s, while the retries
    // looked at here take 1 s or 2 s.
    for (const auto& [delay, _] : app.timers)
      if (delay != Heartbeat::kEvery && delay != Heartbeat::kHungAfter) out.push_back(delay);
    return out;
  }
};

TEST_F(PageRecoveriesTest, ACrashDropsThePagesWorkAndLoadsItsAddressAgain) {
  // Kept from before the crash, to play an answer that arrives for a page that no longer exists.
  const auto load = loads.current("main")->load;
  // Moves the address within the page. The reload must go to this one, not to the one the window
  // was opened with.
  report("main", {platform::PageLoadEvent::Kind::UrlChanged, "https://korvel.tw/#b"});
  std::optional<std::expected<void, std::string>> outcome;
  process_ended("main", platform::WebProcessEnded::Reason::Crashed);
  // `loads` holds the loads the recovery asked for; the window's opening address is not in it,
  // which is why `mini` has none.
  EXPECT_EQ(window("main").loads, (std::vector<std::string>{"https://korvel.tw/#b"}));
  EXPECT_TRUE(window("mini").loads.empty());
  EXPECT_EQ(forgotten, (std::vector<std::string>{"main"}));
  EXPECT_FALSE(loads.current("main").has_value());
  loads.evaluate("main", load, "late()", [&](auto done) { outcome = done; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value()) << "an answer for the old page is dropped";
  EXPECT_TRUE(window("main").scripts.empty());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "korvel: the web process of window `main` crashed; loading its page again"}));
}

TEST_F(PageRecoveriesTest, AThirdCrashInAMinuteShowsTheOwnPageAndRetriesLater) {
  for (int i = 0; i < 3; ++i) {
    now += 5s;
    process_ended("mini", platform::WebProcessEnded::Reason::Crashed);
    // The first two ends are followed by a page that loads. The third is left as it is, because
    // the program's page is then up.
    if (i < 2) commit("mini", "https://korvel.tw/mini");
  }
  EXPECT_EQ(window("mini").loads.size(), 2U);
  ASSERT_EQ(window("mini").own_pages.size(), 1U);
  EXPECT_NE(window("mini").own_pages[0].find("一再意外結束"), std::string::npos);
  EXPECT_NE(lines.back().find("ended too often within a minute"), std::string::npos);
  // The retry takes the first wait. Firing the timers then adds a third load to the two made
  // straight after the first two crashes.
  EXPECT_EQ(retries(), (std::vector<std::chrono::milliseconds>{1000ms}));
  app.fire_timers();
  EXPECT_EQ(window("mini").loads.size(), 3U);
}

TEST_F(PageRecoveriesTest, AScreenReadersReplacementReloadsEveryPageAndIsNoCrash) {
  // Two crashes already: a third within the minute would show the own page.
  for (int i = 0; i < 2; ++i) {
    // The clock stands still throughout, so all ends in this test fall into the same minute.
    process_ended("main", platform::WebProcessEnded::Reason::Crashed);
    commit("main", "https://korvel.tw/");
  }
  lines.clear();
  // Asks for the end of each window's process and remembers that this end is expected, so that it
  // is neither logged nor counted as a crash when it is reported.
  recoveries.replace_web_processes();
  EXPECT_EQ(window("main").processes_ended, 1);
  EXPECT_EQ(window("mini").processes_ended, 1);
  // Both ends come, as they do when the engine ends the processes.
  process_ended("main", platform::WebProcessEnded::Reason::Other);
  process_ended("mini", platform::WebProcessEnded::Reason::Other);
  // `main` already has the loads from its two crashes, so only the last entry is looked at; for
  // `mini` the list holds just this one.
  EXPECT_EQ(window("main").loads.back(), "https://korvel.tw/");
  EXPECT_EQ(window("mini").loads, (std::vector<std::string>{"https://korvel.tw/mini"}));
  EXPECT_TRUE(window("main").own_pages.empty()) << "not counted as a crash";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "korvel: a screen reader started: the web process of window `main` was "
                       "replaced so that it hears it; loading its page again",
                       "korvel: a screen reader started: the web process of window `mini` was "
                       "replaced so that it hears it; loading its page again"}));
  // The next end is a crash again, and the third in the minute.
  commit("main", "https://korvel.tw/");
  // The expectation was used up by the one end reported above. This one counts again and, with the
  // two crashes before the replacement, makes three.
  process_ended("main", platform::WebProcessEnded::Reason::Crashed);
  EXPECT_EQ(window("main").own_pages.size(), 1U);
}

TEST_F(PageRecoveriesTest, AWindowReplacedWhileItShowsTheOwnPageShowsItAgain) {
  platform::LoadFailure down{Kind::Network, "https://korvel.tw/", "", Cause::Offline};
  EXPECT_TRUE(recoveries.load_failed("main", down));
  // The program's page commits like any other. It must not be taken for the service's page, or the
  // trouble would be forgotten and the replacement below would load the service.
  commit("main", std::string(kOwnPageAddress));
  recoveries.replace_web_processes();
  process_ended("main", platform::WebProcessEnded::Reason::Other);
  // One page from the failure and one from the replacement. The second repeats the reason, so the
  // trouble and its detail have to outlive the process that showed them.
  ASSERT_EQ(window("main").own_pages.size(), 2U);
  EXPECT_NE(window("main").own_pages[1].find("這台電腦目前沒有連上網路。"), std::string::npos);
  EXPECT_TRUE(window("main").loads.empty());
}

TEST_F(PageRecoveriesTest, AnUnreachableServiceShowsTheOwnPageUntilARetryLoadsIt) {
  platform::LoadFailure down{Kind::Network, "https://korvel.tw/", "Connection refused",
                             platform::LoadFailure::Cause::Refused};
  // True says that the failure was taken over and the program's page is shown; for an address
  // outside the service the answer is false and nothing is armed.
  EXPECT_TRUE(recoveries.load_failed("main", down));
  ASSERT_EQ(window("main").own_pages.size(), 1U);
  EXPECT_NE(window("main").own_pages[0].find("拒絕了連線"), std::string::npos);
  EXPECT_EQ(window("main").own_pages[0].find("Connection refused"), std::string::npos);
  // The own page commits at an address of no origin; it is not the service's page.
  commit("main", std::string(kOwnPageAddress));
  // Still armed after the commit of the program's page. That commit must not reset the waits
  // either: the next failure gets 2 s.
  ASSERT_EQ(retries(), (std::vector<std::chrono::milliseconds>{1000ms}));
  app.fire_timers();
  EXPECT_EQ(window("main").loads, (std::vector<std::string>{"https://korvel.tw/"}));
  EXPECT_TRUE(recoveries.load_failed("main", down));
  EXPECT_EQ(retries(), (std::vector<std::chrono::milliseconds>{2000ms}));
  // The network came back before the retry was due.
  recoveries.system_event(platform::SystemEvent::NetworkAvailable);
  EXPECT_EQ(window("main").loads.size(), 2U);
  EXPECT_TRUE(window("mini").loads.empty()) << "mini was not waiting";
  commit("main", "https://korvel.tw/");
  app.fire_timers();
  EXPECT_EQ(window("main").loads.size(), 2U) << "the stale retry does nothing";

  platform::LoadFailure foreign{Kind::Network, "https://elsewhere.example/", "refused"};
  EXPECT_FALSE(recoveries.load_failed("main", foreign));
  EXPECT_TRUE(retries().empty());
}

TEST_F(PageRecoveriesTest, AClosedWindowIsForgotten) {
  platform::LoadFailure down{Kind::Network, "https://korvel.tw/mini", "refused"};
  EXPECT_TRUE(recoveries.load_failed("mini", down));
  // Tells the recoveries before the window goes. The timer left behind then finds no window under
  // this label and has nothing to load.
  recoveries.closed("mini");
  app.close("mini");
  app.fire_timers();
  recoveries.system_event(platform::SystemEvent::Resumed);
  EXPECT_TRUE(window("main").loads.empty());
}

// A window closed with a retry armed, and opened again under its label: the
// old window's retry, when it comes, is not the new window's.
TEST_F(PageRecoveriesTest, AClosedWindowsRetryIsNotItsSuccessors) {
  platform::LoadFailure down{Kind::Network, "https://korvel.tw/mini", "refused"};
  EXPECT_TRUE(recoveries.load_failed("mini", down));
  ASSERT_EQ(retries(), (std::vector<std::chrono::milliseconds>{1000ms}));
  // Takes the old window's timers out and leaves an empty list, so the two windows' timers can be
  // fired separately although they share a label.
  auto stale = std::exchange(app.timers, {});
  recoveries.closed("mini");
  app.close("mini");

  ASSERT_NO_FATAL_FAILURE(open("mini", "https://korvel.tw/mini"));
  EXPECT_TRUE(recoveries.load_failed("mini", down));
  // The successor starts with the first wait: nothing of the old window's count was kept.
  ASSERT_EQ(retries(), (std::vector<std::chrono::milliseconds>{1000ms}));
  // Run while the new window has a retry of its own armed. The label matches, so it is the timer's
  // number that has to tell the two apart; were numbers started over for a new window, this would
  // load it early.
  for (auto& [delay, work] : stale) work();
  EXPECT_TRUE(window("mini").loads.empty()) << "the old window's retry loaded the new one";
  app.fire_timers();
  EXPECT_EQ(window("mini").loads, (std::vector<std::string>{"https://korvel.tw/mini"}));
}

// Walks one heartbeat through its cycle: wait, beat, deadline, and either an answer, which starts
// the next wait, or silence, which ends the process. A timer's number is good for one use, and a
// later step voids it.
TEST(Heartbeat, BeatsEveryFewSecondsAndEndsAPageThatStaysSilent) {
  Heartbeat h;
  auto waiting = h.restart();
  EXPECT_EQ(waiting.what, Heartbeat::Step::Do::Nothing);
  EXPECT_EQ(waiting.delay, Heartbeat::kEvery);
  // The same call serves both kinds of timer. Coming after a wait it gives a beat and arms the
  // deadline; coming after an unanswered beat it asks for the end of the process.
  auto beat = h.timer_due(waiting.timer);
  ASSERT_EQ(beat.what, Heartbeat::Step::Do::Beat);
  EXPECT_EQ(beat.delay, Heartbeat::kHungAfter) << "the deadline of this beat";
  EXPECT_EQ(h.timer_due(waiting.timer).what, Heartbeat::Step::Do::Nothing) << "spent";

  // Answered in time: the deadline is void, the next beat waits kEvery.
  auto next = h.answered(beat.beat);
  EXPECT_EQ(next.delay, Heartbeat::kEvery);
  // The deadline still fires, as timers are not taken back, but the answer made its number
  // worthless. Otherwise a page that had replied would be ended.
  EXPECT_EQ(h.timer_due(beat.timer).what, Heartbeat::Step::Do::Nothing);
  EXPECT_EQ(h.answered(beat.beat).what, Heartbeat::Step::Do::Nothing) << "answered once";

  // Unanswered until its deadline: the page is hung.
  auto silent = h.timer_due(next.timer);
  ASSERT_EQ(silent.what, Heartbeat::Step::Do::Beat);
  EXPECT_FALSE(h.ending());
  auto end = h.timer_due(silent.timer);
  EXPECT_EQ(end.what, Heartbeat::Step::Do::EndProcess);
  // No timer follows: there is nothing to ask until a new page comes and restart() is called.
  EXPECT_FALSE(end.delay.has_value());
  // Stays set until restart(), so that the end of the process, when reported, can be told as a
  // hang.
  EXPECT_TRUE(h.ending());
  // A late answer changes nothing now; a new page starts over.
  EXPECT_EQ(h.answered(silent.beat).what, Heartbeat::Step::Do::Nothing);
  EXPECT_TRUE(h.ending());
  auto again = h.restart();
  EXPECT_FALSE(h.ending());
  // Firing the deadline of the ended page again must not touch the new one, whose own first timer
  // still leads to a beat below.
  EXPECT_EQ(h.timer_due(silent.timer).what, Heartbeat::Step::Do::Nothing);
  EXPECT_EQ(h.timer_due(again.timer).what, Heartbeat::Step::Do::Beat);
}

TEST(Heartbeat, ARestartForgetsTheBeatOnItsWay) {
  Heartbeat h;
  auto beat = h.timer_due(h.restart().timer);
  ASSERT_EQ(beat.what, Heartbeat::Step::Do::Beat);
  // The beat was sent to the document before this one. Neither its deadline nor its answer may
  // count for the new document, which has not been asked yet.
  auto fresh = h.restart();  // a new document committed meanwhile
  EXPECT_EQ(h.timer_due(beat.timer).what, Heartbeat::Step::Do::Nothing) << "its deadline is void";
  EXPECT_EQ(h.answered(beat.beat).what, Heartbeat::Step::Do::Nothing);
  EXPECT_EQ(h.timer_due(fresh.timer).what, Heartbeat::Step::Do::Beat);
  // Another window's heartbeat never takes this one's numbers.
  Heartbeat other;
  // This keeps a timer that outlives its window from matching the heartbeat of a window opened
  // later under the same label.
  EXPECT_NE(other.restart().timer, fresh.timer);
}

struct HeartbeatsTest : PageRecoveriesTest {
  // Runs the timers armed so far, the deadlines as well as the beats.
  void tick() { app.fire_timers(); }
  std::size_t beats(std::string_view label) {
    // A beat is the bare script `0`, sent without the origin guard, so comparing the whole text
    // counts beats and nothing else. The count comes back signed, hence the cast.
    return static_cast<std::size_t>(std::ranges::count(window(label).scripts, std::string("0")));
  }
};

TEST_F(HeartbeatsTest, EveryWindowIsAskedEveryFewSecondsAndAnAnsweringPageIsLeftAlone) {
  // Both windows' first beats are armed as their pages come (a commit arms
  // one anew).
  ASSERT_EQ(app.timers.size(), 4U);
  for (const auto& [delay, _] : app.timers) EXPECT_EQ(delay, 10000ms);
  // In the first tick two timers are stale and two send beats. A beat arms a 30 s deadline and,
  // being answered at once, a 10 s wait, so four timers remain. From then on a tick fires two
  // spent deadlines and two beats, which makes four beats a window after four ticks.
  for (int i = 0; i < 4; ++i) tick();
  // A beat, answered at once, arms the next.
  EXPECT_EQ(beats("main"), 4U);
  EXPECT_EQ(beats("mini"), 4U);
  EXPECT_EQ(app.timers.size(), 4U) << "the next beats, and the spent deadlines";
  for (const auto& [delay, _] : app.timers) EXPECT_TRUE(delay == 10000ms || delay == 30000ms);
  EXPECT_EQ(window("main").processes_ended + window("mini").processes_ended, 0);
  EXPECT_TRUE(lines.empty());
}

TEST_F(HeartbeatsTest, APageBusyForAWhileIsLeftAlone) {
  // The window now keeps the answer callbacks in `held` instead of calling them, so the test
  // decides when the page replies.
  window("main").hold_answers = true;
  tick();  // the beats go out, with their deadlines
  ASSERT_EQ(window("main").held.size(), 1U);
  // Busy for a few seconds, then the answer comes, before the deadline.
  window("main").held[0]({});
  // Had the answer not voided the deadline, this tick would end the process. It also sends the
  // second beat, whose callback is the second one held.
  tick();  // the deadline, spent, and the next beat
  EXPECT_EQ(window("main").processes_ended, 0);
  EXPECT_TRUE(lines.empty());
  // An error is an answer too: the process replied.
  ASSERT_EQ(window("main").held.size(), 2U);
  // What counts is that a reply came, not whether the script ran, so this voids the deadline as a
  // success does and arms the third beat.
  window("main").held[1](std::unexpected(std::string("the page is loading")));
  tick();
  EXPECT_EQ(window("main").processes_ended, 0);
  EXPECT_EQ(beats("main"), 3U);
}

TEST_F(HeartbeatsTest, AHungPageHasItsProcessEndedAndComesBackLikeACrash) {
  window("main").hold_answers = true;
  tick();  // beats
  // `mini` answered its beat at once, so its deadline is spent; only the one of `main` leads to an
  // end.
  tick();  // deadlines: main's went unanswered
  EXPECT_EQ(window("main").processes_ended, 1);
  EXPECT_EQ(window("mini").processes_ended, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "korvel: the page of window `main` has not answered for 30 s; ending its "
                       "web process"}));
  // The process served both windows: each reports its end; only main hung.
  process_ended("main", platform::WebProcessEnded::Reason::Other);
  // The hang is a state of one window's heartbeat. `mini` was not being ended for silence, so its
  // line says `ended` although the same process was behind both.
  process_ended("mini", platform::WebProcessEnded::Reason::Other);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{
                "korvel: the web process of window `main` hung; loading its page again",
                "korvel: the web process of window `mini` ended; loading its page again"}));
  EXPECT_EQ(window("main").loads, (std::vector<std::string>{"https://korvel.tw/"}));
  EXPECT_EQ(window("mini").loads, (std::vector<std::string>{"https://korvel.tw/mini"}));
  // A late answer from the ended page, and its stale timers, do nothing.
  for (auto& done : window("main").held) done({});
  tick();
  EXPECT_EQ(window("main").processes_ended, 1);

  // It counts as a crash: hung three times within a minute, the own page.
  for (int i = 0; i < 2; ++i) {
    // The hangs fall at 0, 20 and 40 s, all within one minute, so the third leads to the program's
    // page.
    now += 20s;
    commit("main", "https://korvel.tw/");
    // Drops the callbacks of the page before, so that what is held belongs to the page just
    // committed.
    window("main").held.clear();
    // One tick sends the beat and the next fires its deadline. The loop stops as soon as the count
    // moves on from i + 1, and the limit of three keeps a failing test from running forever.
    for (int round = 0; round < 3 && window("main").processes_ended == i + 1; ++round) tick();
    ASSERT_EQ(window("main").processes_ended, i + 2);
    process_ended("main", platform::WebProcessEnded::Reason::Other);
  }
  EXPECT_EQ(window("main").processes_ended, 3);
  ASSERT_EQ(window("main").own_pages.size(), 1U);
  EXPECT_NE(lines.back().find("window `main` hung; it ended too often within a minute"),
            std::string::npos)
      << lines.back();
}

TEST_F(HeartbeatsTest, AClosedWindowsHeartbeatStops) {
  // Leaves a beat of `mini` unanswered, so that its deadline is armed when the window closes.
  // Firing it must neither end a process nor write a line.
  window("mini").hold_answers = true;
  tick();
  recoveries.closed("mini");
  app.close("mini");
  tick();
  tick();
  // One beat for each of the three ticks: closing the other window does not disturb this one's
  // cycle.
  EXPECT_EQ(beats("main"), 3U);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace korvel::app
