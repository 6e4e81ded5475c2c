#pragma once
// Lines that a page can cause (wrong keys, malformed calls) go through here,
// so a flood of them cannot flood standard error: at most `burst` lines per
// window, and one line with the count of the rest once the window is over.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace korvel::support {

class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view line)>;

  // The default sink writes each line, with a newline, to standard error.
  RateLimitedLog(std::size_t burst, Clock::duration window, Sink sink = {});
  ~RateLimitedLog();
  RateLimitedLog(const RateLimitedLog&) = delete;
  RateLimitedLog& operator=(const RateLimitedLog&) = delete;

  // Any thread.
  void write(std::string_view line);

  // The program's log for lines that pages cause.
  static RateLimitedLog& shared();

 private:
  void report_dropped();
  void watch();

  const std::size_t burst_;
  const Clock::duration window_;
  const Sink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point window_end_{};
  std::size_t written_ = 0;  // in the current window
  std::size_t dropped_ = 0;  // in the current window
  bool stopping_ = false;
  std::thread watcher_;  // started with the first dropped line
};

}  // namespace korvel::support
