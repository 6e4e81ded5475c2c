#include "support/rate_limited_log.hpp"

#include <cstdio>

namespace korvel::support {

RateLimitedLog::RateLimitedLog(std::size_t burst, Clock::duration window, Sink sink)
    : burst_(burst), window_(window), sink_(sink ? std::move(sink) : [](std::string_view line) {
        std::string text(line);
        text += '\n';
        std::fputs(text.c_str(), stderr);
      }) {}

RateLimitedLog::~RateLimitedLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard lock(mutex_);
  report_dropped();
}

void RateLimitedLog::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (now >= window_end_) {
    report_dropped();
    window_end_ = now + window_;
    written_ = 0;
  }
  if (written_ < burst_) {
    ++written_;
    sink_(line);
    return;
  }
  if (dropped_++ == 0) {
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
    changed_.notify_all();
  }
}

// Called with the lock held.
void RateLimitedLog::report_dropped() {
  if (dropped_ == 0) return;
  sink_("korvel: " + std::to_string(dropped_) + " more such line" + (dropped_ == 1 ? "" : "s") +
        " dropped");
  dropped_ = 0;
}

void RateLimitedLog::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (dropped_ == 0) {
      changed_.wait(lock);
      continue;
    }
    // The flood may go on into the next window; its count is reported when
    // that window is over.
    if (changed_.wait_until(lock, window_end_, [this] { return stopping_; })) break;
    if (Clock::now() >= window_end_) report_dropped();
  }
}

RateLimitedLog& RateLimitedLog::shared() {
  // Never destroyed: pages may still cause lines while the process exits.
  static auto* log = new RateLimitedLog(10, std::chrono::seconds(1));
  return *log;
}

}  // namespace korvel::support
