// The threaded parts under several threads at once: the task pool, answers
// given from many threads, answers posted from pool threads through the
// bridge, and channel messages held and fetched while others are sent.
// Run under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "bridge/outbox.hpp"
#include "support/task_pool.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "facilities/notification/notification_facility.hpp"

namespace korvel {
namespace {

using bridge::Json;

// Four threads spawn 200 tasks apiece. Task i of spawner s owns slot s * kEach + i, so spawner 2's
// task 5 counts in slot 405, and a lost or repeated task shows as a slot that is not 1.
TEST(Concurrency, PoolRunsEveryTaskOnceWhateverThreadSpawnedIt) {
  constexpr int kSpawners = 4, kEach = 200;
  // The vector gets its full size here because atomics can be neither copied nor moved, so it
  // could not grow later.
  std::vector<std::atomic<int>> runs(kSpawners * kEach);
  {
    support::TaskPool pool(3);
    std::vector<std::thread> spawners;
    for (int s = 0; s < kSpawners; ++s)
      spawners.emplace_back([&, s] {
        // n is captured by value because i moves on before the task runs. runs is captured by
        // reference, so it is declared outside the block and outlives the pool.
        for (int i = 0; i < kEach; ++i) pool.spawn([&, n = s * kEach + i] { ++runs[n]; });
      });
    // The spawners are joined while the pool is still alive, as they call spawn() on it. Once they
    // are joined, nothing more is queued and the pool's destructor has a fixed amount left to
    // finish.
    for (auto& t : spawners) t.join();
  }  // the pool finishes its queue before it goes
  for (std::size_t n = 0; n < runs.size(); ++n) EXPECT_EQ(runs[n].load(), 1) << "task " << n;
}

TEST(Concurrency, AResolverAnswersOnceWhenThreadsRace) {
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> answers{0};
    std::atomic<int> winner{-1};
    // The callback unpacks a successful Json answer. It writes to locals of this round, so the
    // threads must be joined before the round ends.
    bridge::Resolver resolver([&](bridge::Answer a) {
      ++answers;
      winner = std::get<Json>(*a).get<int>();
    });
    std::vector<std::thread> threads;
    // Each thread holds its own copy of the resolver, so the "answered" state has to be shared
    // between copies for a single answer to get through.
    for (int t = 0; t < 4; ++t) threads.emplace_back([resolver, t] { resolver.resolve(t); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answers.load(), 1);
    // The threads answer with 0 to 3. A winner still at -1 would mean that no value arrived.
    EXPECT_GE(winner.load(), 0);
    EXPECT_TRUE(resolver.answered());
  }
}

// Opens with a named program, which the facility runs on the pool.
struct CountingLauncher final : platform::Launcher {
  // This one does not count, so opens that went this way would leave `opened` short of the
  // expected 300.
  std::expected<void, std::string> open_detached(const std::string&) override { return {}; }
  std::expected<void, std::string> open_with(const std::string&, const std::string&) override {
    ++opened;
    return {};
  }
  // Atomic because both workers of the pool may be in open_with at the same time.
  std::atomic<int> opened{0};
};

TEST(Concurrency, AnswersFromPoolThreadsReachThePageOnceEach) {
  // Success callbacks are numbered 1 to 300 and error callbacks 301 to 600. The ranges do not
  // overlap, so an answer sent to the wrong callback cannot pass for a right one.
  constexpr std::uint32_t kCalls = 300;
  constexpr std::string_view kKey = "Kx0.-:+=^!/*?&<>()[]";
  CountingLauncher launcher;
  // The mutex, the map and the vector are used by the route on pool threads. They stand outside
  // the block so that they still exist while the pool finishes its queue.
  std::mutex mutex;
  std::map<std::uint32_t, int> answered;  // callback id -> answers
  std::vector<std::string> other;
  {
    support::TaskPool pool(2);
    // The bridge is declared after the pool and so is destroyed first. Opens still queued then are
    // answered after the bridge has gone, and those answers must arrive as well.
    bridge::Bridge bridge(*settings::Url::parse("https://korvel.tw/"),
                          bridge::build_permission_table(), std::string(kKey));
    auto shell = facilities::LinkOpenerFacility::create(launcher, pool);
    ASSERT_TRUE(shell.has_value()) << shell.error();
    bridge.register_facility(std::move(*shell));
    bridge.set_route(std::make_shared<bridge::AnswerRoute>(
        [&](const std::string&, std::uint64_t, std::string script) {
          constexpr std::string_view kStart = "window.__BRIDGE_INTERNALS__.runCallback(";
          std::lock_guard lock(mutex);
          // A success is a runCallback script that ends in null. Anything of another shape lands
          // in `other`, whose first entry the check below prints.
          if (script.starts_with(kStart) && script.ends_with(", null)")) {
            // stoul stops at the first character that is not a digit, so "17, null)" is read as
            // 17.
            ++answered[static_cast<std::uint32_t>(std::stoul(script.substr(kStart.size())))];
          } else {
            other.push_back(std::move(script));
          }
        }));
    for (std::uint32_t i = 1; i <= kCalls; ++i) {
      platform::PageMessage message;
      message.label = "main";
      message.posted =
          Json{{"__invokeKey", kKey},
               {"cmd", "plugin:shell|open"},
               {"callback", i},
               {"error", kCalls + i},
               {"payload",
                {{"path", "https://korvel.tw/" + std::to_string(i)}, {"with", "firefox"}}}}
              .dump();
      bridge.receive(message, bridge::PageLoads::Page{1, "https://korvel.tw/", false});
    }
  }  // the pool has run every open
  // Read after the block, when the pool's threads have ended, so no lock is needed from here on.
  EXPECT_EQ(launcher.opened.load(), static_cast<int>(kCalls));
  EXPECT_TRUE(other.empty()) << other.front();
  // The size is asserted along with the counts because a callback that was never answered has no
  // entry in the map, and the loop below would not notice it.
  ASSERT_EQ(answered.size(), kCalls);
  for (const auto& [id, count] : answered) EXPECT_EQ(count, 1) << "callback " << id;
}

TEST(Concurrency, NotificationsFromManyThreadsAreEachAnsweredAndDelivered) {
  struct Center final : platform::NotificationCenter {
    void deliver(const platform::DesktopNotification& n) override {
      // Two pool threads can deliver at once, and the vector is not made for that without a lock.
      std::lock_guard lock(mutex);
      titles.push_back(*n.title);
    }
    std::mutex mutex;
    std::vector<std::string> titles;
  } center;
  constexpr int kThreads = 4, kEach = 50;
  std::atomic<int> answers{0};
  {
    // Destruction runs backwards: the facility, the hand-over, then the pool. Notifications still
    // queued are delivered while the pool ends, which is why center stands outside the block.
    support::TaskPool pool(2);
    platform::NotificationHandOver desktop(center, pool);
    facilities::NotificationFacility facility("com.korvel.desktop", "Korvel", desktop);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          bridge::Call call;
          // Titles are the numbers 0 to 199, one per call: thread 3's call 7 sends "157". This
          // lets the final comparison find both a lost and a doubled notification.
          call.body = Json{{"options", {{"title", std::to_string(t * kEach + i)}}}};
          bridge::Resolver resolver([&](bridge::Answer a) {
            // Error answers are not counted, so one of them would leave the total below 200.
            if (a.has_value()) ++answers;
          });
          facility.handle("notify", call, resolver);
        }
      });
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(answers.load(), kThreads * kEach);
  std::vector<std::string> want;
  for (int n = 0; n < kThreads * kEach; ++n) want.push_back(std::to_string(n));
  // Delivery order depends on the threads, so both lists are sorted. They are sorted as strings,
  // with "10" before "2", which does no harm as both follow the same rule.
  std::ranges::sort(center.titles);
  std::ranges::sort(want);
  EXPECT_EQ(center.titles, want);
}

TEST(Concurrency, HeldChannelMessagesAreFetchedOnceWhileOthersAreSent) {
  // The hub is made with 8, which lies between the two message lengths sent below, 1 and 20.
  auto hub = std::make_shared<bridge::ChannelHub>(8);
  std::mutex mutex;
  std::vector<std::uint32_t> held;
  std::map<std::uint32_t, std::vector<std::uint32_t>> indexes;  // channel -> indexes in order
  hub->set_route(std::make_shared<bridge::AnswerRoute>(
      [&](const std::string&, std::uint64_t, std::string script) {
        std::lock_guard lock(mutex);
        const auto open = script.find('(') + 1;
        const auto channel = static_cast<std::uint32_t>(std::stoul(script.substr(open)));
        // "index: " and "fetch: " are seven characters long, hence the + 7 to reach the number.
        // The number after the first parenthesis is the channel.
        indexes[channel].push_back(
            static_cast<std::uint32_t>(std::stoul(script.substr(script.find("index: ") + 7))));
        // Not every script has a fetch id. Those that do are noted for the fetcher thread to
        // collect.
        if (auto at = script.find("fetch: "); at != std::string::npos)
          held.push_back(static_cast<std::uint32_t>(std::stoul(script.substr(at + 7))));
      }));
  bridge::Call page;
  page.label = "main";
  constexpr int kSenders = 3, kEach = 100;
  std::atomic<bool> sending{true};
  std::atomic<int> fetched{0};
  std::thread fetcher([&] {
    auto fetch_some = [&] {
      std::vector<std::uint32_t> ids;
      {
        // The ids are swapped out under the lock and fetched after it is released, so the route,
        // which needs the same lock, is not blocked while the hub works.
        std::lock_guard lock(mutex);
        ids.swap(held);
      }
      for (auto id : ids) {
        bridge::Call call = page;
        call.body = Json{{"id", id}};
        std::atomic<int> ok{0};
        // A success adds 1 and an error 100, so a sum of 1 means one good answer and nothing else:
        // none gives 0 and two give 2. The sum is read as soon as handle() returns, so the answer
        // must have come by then.
        hub->handle("fetch", call, bridge::Resolver([&](bridge::Answer a) { ok += a ? 1 : 100; }));
        EXPECT_EQ(ok.load(), 1) << "fetch " << id;
        ++fetched;
      }
    };
    while (sending) fetch_some();
    // Messages may be held between the last pass of the loop and the moment it sees `sending`
    // false. This extra pass collects them.
    fetch_some();
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      const auto channel = bridge::ChannelHub::open(hub, static_cast<std::uint32_t>(s + 1), page);
      // Odd turns send 20 characters and even turns one, so half of each sender's 100 messages are
      // long.
      for (int i = 0; i < kEach; ++i) channel.send(std::string(i % 2 ? 20 : 1, 'x'));
    });
  for (auto& t : senders) t.join();
  // Cleared after the senders are joined, so that the fetcher's final pass finds everything that
  // was held.
  sending = false;
  fetcher.join();
  // Three senders with 50 long messages each make 150 fetches.
  EXPECT_EQ(fetched.load(), kSenders * kEach / 2);
  EXPECT_EQ(hub->held_count(), 0u);
  ASSERT_EQ(indexes.size(), static_cast<std::size_t>(kSenders));
  for (const auto& [channel, seen] : indexes) {
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kEach)) << "channel " << channel;
    // A channel has a single sending thread, so its indexes must reach the route as 0 to 99
    // without gap or swap, whatever the other channels do.
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i) << "channel " << channel;
  }
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Answers added from many threads while the UI thread takes batches: every
// script is taken once, each thread's scripts keep their order within a page,
// and a take is asked for exactly once per batch.
TEST(Concurrency, AnswerBatchesLoseNothingAndKeepOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  bridge::Outbox outbox;
  std::atomic<int> schedules{0};
  std::atomic<bool> done{false};
  std::map<bridge::Outbox::Page, std::string> taken;
  std::thread ui([&] {
    for (;;) {
      // `done` is read before the take. If it is true, the workers have already been joined and
      // the take that follows gets all that is left. Read after the take, scripts added in between
      // could be missed.
      const bool last = done.load();
      // Batches of one page are joined in the order they were taken, so the order can be checked
      // over the whole run and not just within a batch.
      for (auto& [page, batch] : outbox.take()) taken[page] += batch;
      if (last) return;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Even indexes go to "mini" and odd ones to "main", so one thread's scripts on a page read
        // 0, 2, 4 or 1, 3, 5.
        const std::string page = i % 2 ? "main" : "mini";
        if (outbox.add(page, 7, "a(" + std::to_string(t) + "," + std::to_string(i) + ")"))
          ++schedules;
      }
    });
  }
  for (auto& w : workers) w.join();
  done = true;
  ui.join();

  std::map<int, int> next;  // thread -> the next index it must show, per page pass
  int scripts = 0;
  for (const auto& [page, batch] : taken) {
    EXPECT_EQ(page.second, 7U);
    // Each thread's sequence starts again on the next page, so what was seen on the last one must
    // not count.
    next.clear();
    std::istringstream lines(batch);
    for (std::string line; std::getline(lines, line);) {
      int t = 0, i = 0;
      // Lines that are not one of the scripts are passed over. A script lost that way still shows
      // in the total below.
      if (std::sscanf(line.c_str(), "a(%d,%d)", &t, &i) != 2) continue;
      ++scripts;
      // Indexes must rise but may skip, since the others went to the other page. After a(2,4),
      // next[2] is 5: a(2,6) passes as 6 > 4, while a second a(2,4) fails.
      EXPECT_GT(i, next.contains(t) ? next[t] - 1 : -1) << "thread " << t << " out of order";
      next[t] = i + 1;
    }
  }
  EXPECT_EQ(scripts, kThreads * kEach);
  // How many takes are asked for depends on how the threads interleave, so only the lower bound is
  // certain.
  EXPECT_GE(schedules.load(), 1);
  // After the last take, the next script asks for a take again.
  EXPECT_TRUE(outbox.add("main", 8, "b()"));
  // No take came between the two adds, so the one already asked for covers this script too.
  EXPECT_FALSE(outbox.add("main", 8, "c()"));
}

}  // namespace
}  // namespace korvel
