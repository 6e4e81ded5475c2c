#pragma once
// One memory bound for all the pages: the web processes below the program,
// as /proc tells of them, and which of them to end so that the rest stay
// within the bound together. The engine bounds each process on its own;
// every window a page opens is a process of its own, so only a sum bounds
// them all. Plain C++: the loop and the ending are the application's.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::gtk {

// The engine's web process, by its command name (which the kernel cuts at
// 15 characters).
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

struct WebProcessUse {
  int pid = 0;
  // When it started, in clock ticks after boot: with the pid, this names
  // one process, not a later one that got its number.
  unsigned long long started = 0;
  // Its own resident memory: anonymous pages, what its pages' scripts and
  // documents take. The libraries every web process maps are left out, as
  // they are there once, however many processes map them.
  std::uint64_t bytes = 0;
  bool operator==(const WebProcessUse&) const = default;
};

// The processes named `name` among the descendants of `root`, read from
// the /proc at `proc`. One that ends while it is read is left out.
std::vector<WebProcessUse> web_processes_under(int root, const std::string& proc = "/proc",
                                               std::string_view name = kWebProcessName);

// Whether `process` still runs, the same one, at `proc`.
bool still_running(const WebProcessUse& process, const std::string& proc = "/proc");

// Which web processes to end, with time given by the caller.
class WebMemoryWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // A process ended for its memory has told of its end by then, however
  // busy the loop that hears of it.
  static constexpr Clock::duration kToldWithin = std::chrono::seconds(5);

  struct End {
    WebProcessUse process;
    std::uint64_t total = 0;  // what the processes used together before it went
  };

  explicit WebMemoryWatch(std::uint64_t limit) : limit_(limit) {}

  // The processes that run now; answers those to end, largest first, until
  // the rest are within the limit together. One chosen before and still on
  // its way out is neither counted nor chosen again.
  std::vector<End> check(const std::vector<WebProcessUse>& processes, Clock::time_point now);
  // A web process was seen to end of a signal: true when check() chose one
  // lately, so that it went for its memory.
  bool ended_for_memory(Clock::time_point now) const;

  // The line for standard error when `end` goes.
  std::string line(const End& end) const;

 private:
  std::uint64_t limit_;
  std::vector<WebProcessUse> ending_;
  std::optional<Clock::time_point> last_end_;
};

}  // namespace korvel::gtk
