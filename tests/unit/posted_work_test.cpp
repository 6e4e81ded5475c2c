// Work posted to the UI thread runs there inside the toolkit's main loop,
// which nothing may unwind through.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/application.hpp"

namespace korvel::platform {
namespace {

TEST(PostedWork, RunsAndKeepsWhatItThrowsFromTheCaller) {
  std::vector<int> ran;
  const std::function<void()> works[] = {
      [&] { ran.push_back(1); },
      [&] {
        ran.push_back(2);
        throw std::runtime_error("boom");
      },
      [&] {
        ran.push_back(3);
        throw 42;  // not an exception class
      },
  };
  for (const auto& work : works) EXPECT_NO_THROW(run_posted_work(work));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace korvel::platform
