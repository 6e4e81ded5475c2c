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
  EXPECT_EQ(backlog.appeared(t0 + 1s).dropped, 0U);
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
  EXPECT_EQ(next.dropped, 0U);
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
  EXPECT_EQ(next.dropped, 0U);
  const auto titles = take();
  ASSERT_EQ(titles.size(), Backlog::kMaxKept);
  EXPECT_EQ(titles.front(), "10");
  EXPECT_EQ(titles.back(), "29");

  // Too old by the time a service comes: dropped, and counted.
  backlog.vanished();
  backlog.raise(alert("old"), t0);
  backlog.raise(alert("new"), t0 + 4min);
  refuse_all(t0 + 4min);
  EXPECT_EQ(backlog.kept(), 2U);
  const auto later = backlog.appeared(t0 + Backlog::kMaxAge);
  EXPECT_EQ(later.dropped, 1U);
  EXPECT_EQ(take(), (std::vector<std::string>{"new"}));
}

TEST_F(BacklogTest, ARefusalWhileAServiceIsThereIsTriedAgainShortlyAFewTimes) {
  backlog.appeared(t0);
  backlog.raise(alert("a"), t0);
  backlog.raise(alert("b"), t0);
  auto sent_now = std::exchange(sent, {});
  // The service owns the name but does not answer Notify yet.
  EXPECT_TRUE(backlog.refused(sent_now[0], t0).retry);
  EXPECT_FALSE(backlog.refused(sent_now[1], t0).retry) << "one retry armed at a time";
  backlog.raise(alert("c"), t0);
  EXPECT_TRUE(take().empty()) << "behind the ones waiting";
  backlog.retry_due(t0 + Backlog::kRetryWait);
  EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c"}));

  // Refused every time: tried kRetries times, then left for the next service.
  unsigned retries = 1;
  for (;;) {
    auto again = std::exchange(sent, {});
    bool retry = false;
    for (auto& held : again) retry = backlog.refused(std::move(held), t0 + 1s).retry || retry;
    if (!retry) break;
    ++retries;
    backlog.retry_due(t0 + 1s);
    ASSERT_LE(retries, Backlog::kRetries + 1);
  }
  EXPECT_EQ(retries, Backlog::kRetries);
  EXPECT_EQ(backlog.kept(), 3U);
  backlog.vanished();
  EXPECT_EQ(backlog.retry_due(t0 + 2s).dropped, 0U);
  EXPECT_TRUE(take().empty()) << "no retry once the service has gone";
  backlog.appeared(t0 + 3s);
  EXPECT_EQ(take(), (std::vector<std::string>{"a", "b", "c"}));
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
