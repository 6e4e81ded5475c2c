// Notifications that found no notification service: kept, bounded by age and
// count, and handed to the next service in the order they were raised, each
// once; also with deliveries, refusals and the service coming and going on
// threads of their own (ThreadSanitizer runs this file).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notification_backlog.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using Backlog = NotificationBacklog;
using Held = Backlog::Held;

DesktopNotification alert(std::string title, std::uint64_t order) {
  return {"com.korvel.desktop", std::move(title), {}, {}, {}, order};
}

struct BacklogTest : ::testing::Test {
  // Numbered as the pages raise them.
  DesktopNotification alert(std::string title) {
    return platform::alert(std::move(title), ++raised);
  }

  std::uint64_t raised = 0;
  std::vector<Held> sent;
  Backlog backlog{[this](const Held& held) { sent.push_back(held); }};
  Backlog::Clock::time_point t0{};

  // The titles sent since the last take().
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& held : sent) out.push_back(*held.notification.title);
    return out;
  }
  std::vector<std::string> take() {
    auto out = titles();
    sent.clear();
    return out;
  }
  // Raised with no service, and refused.
  void refuse_all_raised(DesktopNotification notification, Backlog::Clock::time_point now) {
    backlog.raise(std::move(notification), now);
    refuse_all(now);
  }
  // Everything sent since the last call is refused, in the order given.
  void refuse_all(Backlog::Clock::time_point now, bool reversed = false) {
    auto refused = std::exchange(sent, {});
    if (reversed) std::ranges::reverse(refused);
    for (auto& held : refused) backlog.refused(std::move(held), now);
  }
};

TEST_F(BacklogTest, SendsAtOnceWhileNothingWaits) {
  backlog.appeared(t0);
  backlog.raise(alert("a"), t0);
  backlog.raise(alert("b"), t0);
  EXPECT_EQ(take(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(backlog.kept(), 0U);
  EXPECT_EQ(backlog.appeared(t0 + 1s).dropped.total(), 0U);
  EXPECT_TRUE(take().empty()) << "nothing is sent twice";
}

TEST_F(BacklogTest, WhatNoServiceTookGoesToTheNextInTheOrderRaisedOnce) {
  // No service at start: each one is tried, and refused.
  for (const char* title : {"a", "b", "c"}) backlog.raise(alert(title), t0);
  EXPECT_EQ(sent.size(), 3U);
  refuse_all(t0 + 1s, true);  // the refusals come back in any order
  EXPECT_EQ(backlog.kept(), 3U);
  // Raised while others wait: kept behind them, not tried.
  backlog.raise(alert("d"), t0 + 2s);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(backlog.kept(), 4U);

  const auto next = backlog.appeared(t0 + 5s);
  EXPECT_EQ(next.dropped.total(), 0U);
  EXPECT_FALSE(next.retry);
  EXPECT_EQ(take(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(backlog.kept(), 0U);
  // Once handed out, gone: a service that comes again gets nothing twice.
  backlog.vanished();
  backlog.appeared(t0 + 6s);
  EXPECT_TRUE(take().empty());
}

TEST_F(BacklogTest, ThoseRaisedLastAreKeptAndNoneOlderThanTheLimit) {
  // Raised one a second, refused as they come.
  for (int i = 0; i < 30; ++i) {
    const auto now = t0 + i * 1s;
    backlog.raise(alert(std::to_string(i)), now);
    refuse_all(now);
  }
  EXPECT_EQ(backlog.kept(), Backlog::kMaxKept);
  // The oldest of those kept is now a little short of the age limit.
  const auto oldest = t0 + 10s;
  const auto next = backlog.appeared(oldest + Backlog::kMaxAge - 1s);
  // The ten raised first, told now that the wait is over.
  EXPECT_EQ(next.dropped, (Backlog::Dropped{.too_old = 0, .beyond_newest = 10}));
  const auto titles = take();
  ASSERT_EQ(titles.size(), Backlog::kMaxKept);
  EXPECT_EQ(titles.front(), "10");
  EXPECT_EQ(titles.back(), "29");

  // Too old by the time a service comes: dropped, and counted.
  backlog.vanished();
  const auto t1 = t0 + 1h;
  backlog.raise(alert("old"), t1);
  backlog.raise(alert("new"), t1 + 4min);
  refuse_all(t1 + 4min);
  EXPECT_EQ(backlog.kept(), 2U);
  const auto later = backlog.appeared(t1 + Backlog::kMaxAge);
  EXPECT_EQ(later.dropped, (Backlog::Dropped{.too_old = 1, .beyond_newest = 0}));
  EXPECT_EQ(take(), (std::vector<std::string>{"new"}));
}

TEST_F(BacklogTest, ARefusalWhileAServiceIsThereIsTriedAgainShortlyForABurst) {
  backlog.appeared(t0);
  backlog.raise(alert("a"), t0);
  backlog.raise(alert("b"), t0);
  auto sent_now = std::exchange(sent, {});
  // The service owns the name but does not answer Notify yet.
  EXPECT_TRUE(backlog.refused(sent_now[0], t0).retry);
  EXPECT_FALSE(backlog.refused(sent_now[1], t0).retry) << "one retry armed at a time";
  backlog.raise(alert("c"), t0);
  EXPECT_TRUE(take().empty()) << "behind the ones waiting, for the retry that is due";
  backlog.retry_due(t0 + Backlog::kRetryWait);
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c"}));

  // Refused every time: tried kRetries times, then left for the next
  // reason to try.
  const auto spend = [&](Backlog::Clock::time_point now) {
    unsigned retries = 0;
    for (;;) {
      auto again = std::exchange(sent, {});
      bool retry = false;
      for (auto& held : again) retry = backlog.refused(std::move(held), now).retry || retry;
      if (!retry) return retries;
      ++retries;
      if (retries > Backlog::kRetries) return retries;
      backlog.retry_due(now);
    }
  };
  EXPECT_EQ(spend(t0 + 1s), Backlog::kRetries - 1);  // the first was above
  EXPECT_EQ(backlog.kept(), 3U);
  // A new alert while the service keeps its name: the kept ones go first,
  // then it, and the burst has tries of its own.
  backlog.raise(alert("d"), t0 + 2s);
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(spend(t0 + 2s), Backlog::kRetries);
  EXPECT_EQ(backlog.kept(), 4U);

  backlog.vanished();
  backlog.raise(alert("e"), t0 + 3s);
  EXPECT_TRUE(take().empty()) << "no service: nothing to try";
  EXPECT_EQ(backlog.retry_due(t0 + 3s).dropped.total(), 0U);
  EXPECT_TRUE(take().empty()) << "no retry once the service has gone";
  backlog.appeared(t0 + 4s);
  EXPECT_EQ(take(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// A desktop around the backlog, on a clock that moves in steps of 50 ms: a
// notification service that owns the name from `owned_from` (if ever) and
// takes Notify from `ready_at`, answering at once, and the driver's timers
// for the retries and the counts.
struct FakeDesktop {
  using ms = std::chrono::milliseconds;
  static constexpr ms kTick{50};

  std::optional<ms> owned_from;
  ms ready_at{0};
  // Raised in this order, each at its time.
  std::vector<std::pair<ms, std::string>> raises;

  struct Shown {
    std::string title;
    ms at;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  std::vector<std::pair<Backlog::Dropped, ms>> told;  // the lines, when
  unsigned notify_calls = 0;

  void run(ms until) {
    std::deque<Held> on_the_way;
    Backlog backlog([&](const Held& held) { on_the_way.push_back(held); });
    std::optional<ms> retry_at;
    std::optional<ms> tell_at;
    ms t{0};
    const auto follow = [&](Backlog::Next next) {
      if (next.retry) {
        EXPECT_FALSE(retry_at) << "one retry armed at a time";
        retry_at = t + std::chrono::duration_cast<ms>(Backlog::kRetryWait);
      }
      if (next.tell_later) {
        EXPECT_FALSE(tell_at) << "one count armed at a time";
        tell_at = t + std::chrono::duration_cast<ms>(Backlog::kTellWait);
      }
      if (next.dropped.total() > 0) told.emplace_back(next.dropped, t);
    };
    const auto now = [&] { return Backlog::Clock::time_point{} + t; };
    // The service's answers, as they come back.
    const auto answer = [&] {
      while (!on_the_way.empty()) {
        Held held = std::move(on_the_way.front());
        on_the_way.pop_front();
        ++notify_calls;
        if (owned_from && t >= *owned_from && t >= ready_at) {
          shown.push_back({*held.notification.title, t});
        } else {
          follow(backlog.refused(std::move(held), now()));
        }
      }
    };
    std::uint64_t order = 0;
    auto next_raise = raises.begin();
    for (; t <= until; t += kTick) {
      if (owned_from && t == *owned_from) follow(backlog.appeared(now()));
      answer();
      for (; next_raise != raises.end() && next_raise->first == t; ++next_raise) {
        follow(backlog.raise(alert(next_raise->second, ++order), now()));
        answer();
      }
      if (retry_at == t) {
        retry_at.reset();
        follow(backlog.retry_due(now()));
        answer();
      }
      if (tell_at == t) {
        tell_at.reset();
        follow(backlog.drops_due(now()));
      }
    }
    ASSERT_EQ(next_raise, raises.end()) << "a raise was not on the clock's steps";
  }
};

using ms = std::chrono::milliseconds;

// When what a service refused reaches it: within kRetryWait of the service
// becoming ready while a burst is tried, and with the next alert after.
TEST(NotificationBacklogRetries, KeptAlertsReachAServiceThatBecomesReady) {
  struct Case {
    const char* name;
    std::optional<ms> owned_from;
    ms ready_at;
    std::vector<std::pair<ms, std::string>> raises;
    std::vector<FakeDesktop::Shown> shown;
  };
  const std::vector<Case> cases = {
      {"ready from the start", 0ms, 0ms, {{0ms, "a"}, {100ms, "b"}}, {{"a", 0ms}, {"b", 100ms}}},
      // A shell that takes its name 7 s before it takes Notify: the alert
      // raised at start is tried every half second; those raised after go
      // at once.
      {"ready 7 s after it took the name",
       0ms,
       7000ms,
       {{0ms, "start"},
        {9000ms, "ready + 2 s"},
        {12000ms, "ready + 5 s"},
        {52000ms, "ready + 45 s"}},
       {{"start", 7000ms},
        {"ready + 2 s", 9000ms},
        {"ready + 5 s", 12000ms},
        {"ready + 45 s", 52000ms}}},
      {"raised while a retry is due: with it",
       0ms,
       1200ms,
       {{0ms, "a"}, {1100ms, "b"}},
       {{"a", 1500ms}, {"b", 1500ms}}},
      // Past one burst's tries (30 s), the kept ones wait for the next alert.
      {"ready after the burst's tries",
       0ms,
       40000ms,
       {{0ms, "start"}, {45000ms, "later"}},
       {{"start", 45000ms}, {"later", 45000ms}}},
      {"a new alert starts a burst of its own",
       0ms,
       40000ms,
       {{0ms, "start"}, {35000ms, "again"}},
       {{"start", 40000ms}, {"again", 40000ms}}},
      {"no owner, then one that takes them",
       3000ms,
       3000ms,
       {{0ms, "a"}, {1000ms, "b"}, {3500ms, "c"}},
       {{"a", 3000ms}, {"b", 3000ms}, {"c", 3500ms}}},
      {"an owner that is not ready when it appears",
       3000ms,
       4200ms,
       {{0ms, "a"}, {5000ms, "b"}},
       {{"a", 4500ms}, {"b", 5000ms}}},
      {"never an owner", std::nullopt, 0ms, {{0ms, "a"}, {1000ms, "b"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.owned_from = c.owned_from;
    desktop.ready_at = c.ready_at;
    desktop.raises = c.raises;
    desktop.run(60s);
    EXPECT_EQ(desktop.shown, c.shown);
    EXPECT_TRUE(desktop.told.empty());
  }
}

TEST(NotificationBacklogRetries, AServiceThatNeverTakesNotifyIsAskedABoundedNumberOfTimes) {
  FakeDesktop desktop;
  desktop.owned_from = 0ms;
  desktop.ready_at = 1h;
  desktop.raises = {{0ms, "a"}, {60000ms, "b"}};
  desktop.run(120s);
  EXPECT_TRUE(desktop.shown.empty());
  // One burst for "a" (1 + kRetries calls), one for both with "b".
  EXPECT_EQ(desktop.notify_calls, (1 + Backlog::kRetries) * 3);
}

// What was given up is told in one line per wait, with the reasons.
TEST(NotificationBacklogDrops, EachWaitsDropsAreToldInOneLine) {
  using Dropped = Backlog::Dropped;
  const auto many = [](int count, ms at, const std::string& prefix) {
    std::vector<std::pair<ms, std::string>> out;
    for (int i = 0; i < count; ++i) out.emplace_back(at, prefix + std::to_string(i));
    return out;
  };
  const auto titles = [](int from, int to, const std::string& prefix) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  };
  const auto concat = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::optional<ms> owned_from;
    std::vector<std::pair<ms, std::string>> raises;
    ms until;
    std::vector<std::string> shown;
    std::vector<std::pair<Dropped, ms>> told;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"200 with no service, then one comes",
       3000ms,
       many(200, 0ms, "a"),
       10s,
       titles(180, 200, "a"),
       {{{.too_old = 0, .beyond_newest = 180}, 3000ms}},
       {"korvel: 180 notifications that waited for a notification service were dropped: 180 "
        "beyond the newest 20"}},
      {"too old when one comes",
       301000ms,
       many(3, 0ms, "a"),
       302s,
       {},
       {{{.too_old = 3, .beyond_newest = 0}, 301000ms}},
       {"korvel: 3 notifications that waited for a notification service were dropped: 3 older "
        "than 5 minutes"}},
      // Some dropped for their number in the last minute, the rest aged
      // out: one line.
      {"both reasons",
       300050ms,
       concat(many(18, 0ms, "a"), many(5, 270000ms, "b")),
       301s,
       titles(0, 5, "b"),
       {{{.too_old = 15, .beyond_newest = 3}, 300050ms}},
       {"korvel: 18 notifications that waited for a notification service were dropped: 3 beyond "
        "the newest 20, 15 older than 5 minutes"}},
      // No service at all: told a minute after the first drop, then a
      // minute after the next.
      {"no service ever",
       std::nullopt,
       concat(many(21, 0ms, "a"), many(1, 90000ms, "b")),
       200s,
       {},
       {{{.too_old = 0, .beyond_newest = 1}, 60000ms},
        {{.too_old = 0, .beyond_newest = 1}, 150000ms}},
       {"korvel: 1 notification that waited for a notification service was dropped: 1 beyond "
        "the newest 20",
        "korvel: 1 notification that waited for a notification service was dropped: 1 beyond "
        "the newest 20"}},
      {"nothing dropped", 1000ms, many(20, 0ms, "a"), 70s, titles(0, 20, "a"), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.owned_from = c.owned_from;
    desktop.raises = c.raises;
    desktop.run(c.until);
    std::vector<std::string> shown;
    for (const auto& s : desktop.shown) shown.push_back(s.title);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(desktop.told, c.told);
    std::vector<std::string> lines;
    for (const auto& [dropped, at] : desktop.told) lines.push_back(describe(dropped));
    EXPECT_EQ(lines, c.lines);
  }
}

// Two waits close together: the second's drops are not told within a
// minute of the first line, but with the timer.
TEST_F(BacklogTest, AtMostOneLineAMinute) {
  for (int i = 0; i < 21; ++i) refuse_all_raised(alert("a" + std::to_string(i)), t0);
  auto next = backlog.appeared(t0 + 1s);
  EXPECT_EQ(next.dropped, (Backlog::Dropped{.too_old = 0, .beyond_newest = 1}));
  EXPECT_EQ(take().size(), Backlog::kMaxKept);

  backlog.vanished();
  bool tell_later = false;
  for (int i = 0; i < 22; ++i) {
    backlog.raise(alert("b" + std::to_string(i)), t0 + 2s);
    for (auto& held : std::exchange(sent, {}))
      tell_later = backlog.refused(std::move(held), t0 + 2s).tell_later || tell_later;
  }
  EXPECT_FALSE(tell_later) << "the count armed in the first wait is still due";
  next = backlog.appeared(t0 + 3s);
  EXPECT_EQ(next.dropped.total(), 0U) << "a line 2 s ago";
  EXPECT_EQ(take().size(), Backlog::kMaxKept);
  // That count comes 59 s after the line: put off once more.
  next = backlog.drops_due(t0 + 60s);
  EXPECT_EQ(next.dropped.total(), 0U);
  EXPECT_TRUE(next.tell_later);
  EXPECT_EQ(backlog.drops_due(t0 + 120s).dropped,
            (Backlog::Dropped{.too_old = 0, .beyond_newest = 2}));
  EXPECT_EQ(backlog.drops_due(t0 + 180s).dropped.total(), 0U) << "told once";
  EXPECT_EQ(backlog.untold().total(), 0U);
}

// Pages raise from several threads while the service comes and goes; every
// notification is shown once in the end.
TEST(NotificationBacklogThreads, EveryNotificationIsShownOnceWhateverTheThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5;  // all of them fit in the backlog
  std::mutex mutex;
  std::deque<Held> on_the_way;
  std::vector<std::string> shown;
  std::atomic<bool> up{false};
  Backlog backlog([&](const Held& held) {
    const std::lock_guard lock(mutex);
    on_the_way.push_back(held);
  });
  const auto now = Backlog::Clock::now();
  std::atomic<bool> retry{false};
  // The service: takes what reaches it while it is up, refuses the rest.
  const auto serve = [&] {
    for (;;) {
      std::optional<Held> held;
      {
        const std::lock_guard lock(mutex);
        if (on_the_way.empty()) return;
        held = std::move(on_the_way.front());
        on_the_way.pop_front();
      }
      if (up) {
        const std::lock_guard lock(mutex);
        shown.push_back(*held->notification.title);
      } else if (backlog.refused(std::move(*held), now).retry) {
        retry = true;
      }
    }
  };

  std::atomic<std::uint64_t> raised{0};
  std::atomic<bool> raising{true};
  std::thread service([&] {
    bool toggle = false;
    while (raising) {
      serve();
      toggle = !toggle;
      up = toggle;
      if (toggle) {
        backlog.appeared(now);
      } else {
        backlog.vanished();
      }
      if (retry.exchange(false)) backlog.retry_due(now);
    }
  });
  std::vector<std::thread> pages;
  for (int t = 0; t < kThreads; ++t) {
    pages.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        backlog.raise(alert(std::to_string(t) + "/" + std::to_string(i), ++raised), now);
    });
  }
  for (auto& page : pages) page.join();
  raising = false;
  service.join();
  // The service comes for good.
  up = true;
  backlog.appeared(now);
  for (int round = 0; round < 100 && (backlog.kept() > 0 || !on_the_way.empty()); ++round) {
    serve();
    if (retry.exchange(false)) backlog.retry_due(now);
    backlog.appeared(now);
  }
  serve();
  std::map<std::string, int> times;
  for (const auto& title : shown) ++times[title];
  EXPECT_EQ(times.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& [title, count] : times) EXPECT_EQ(count, 1) << title;
  EXPECT_EQ(backlog.kept(), 0U);
}

}  // namespace
}  // namespace korvel::platform
