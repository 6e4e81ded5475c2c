// Lines that pages can cause are written at a bounded rate; the rest are
// counted and the count written once the window is over.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::support {
namespace {

using namespace std::chrono_literals;

struct Lines {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;

  RateLimitedLog::Sink sink() {
    return [this](std::string_view line) {
      {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
      }
      changed.notify_all();
    };
  }
  // Waits (generously) until there are `count` lines; the lines then.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, test::kPatience, [&] { return lines.size() >= count; });
    return lines;
  }
};

TEST(RateLimitedLog, AFloodWritesTheBurstThenOneCount) {
  Lines out;
  RateLimitedLog log(3, 200ms, out.sink());
  for (int i = 0; i < 10000; ++i) log.write("line " + std::to_string(i));
  const auto lines = out.wait_for(4);
  EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2",
                                             "korvel: 9997 more such lines dropped"}));
  // A line after the flood is written again.
  log.write("after");
  EXPECT_EQ(out.wait_for(5).back(), "after");
}

TEST(RateLimitedLog, FloodsFromManyThreadsAreCountedWhole) {
  Lines out;
  {
    RateLimitedLog log(5, 10s, out.sink());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&log] {
        for (int i = 0; i < 2500; ++i) log.write("x");
      });
    }
    for (auto& t : threads) t.join();
  }  // the window is still open: the count is written when the log goes
  const auto lines = out.wait_for(6);
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines.back(), "korvel: 9995 more such lines dropped");
}

TEST(RateLimitedLog, NoFloodNoCount) {
  Lines out;
  {
    RateLimitedLog log(3, 10s, out.sink());
    log.write("a");
    log.write("b");
  }
  EXPECT_EQ(out.lines, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace korvel::support
