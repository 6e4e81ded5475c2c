#pragma once
// What a window does when its page cannot be shown: a web process that ended
// is replaced at once, an unreachable service is tried again after a backoff,
// and a page that keeps failing gives way to the program's own offline page.
// The backend only reports and loads; every rule is here.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/application.hpp"
#include "settings/url.hpp"
#include "support/rate_limited_log.hpp"

namespace korvel::app {

// One window's recovery, with time given by the caller.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // Why the window shows the program's own page.
  enum class Trouble { Network, Certificate, Crashes };

  struct Step {
    enum class Do { Nothing, Load, ShowOwnPage };
    Do what = Do::Nothing;
    // Load: the address to load; ShowOwnPage: the one its button loads.
    std::string address;
    Trouble trouble = Trouble::Network;  // ShowOwnPage
    std::string detail;                  // ShowOwnPage: the program's words on the cause, if any
    bool retrying = false;               // ShowOwnPage: a retry is armed
    // A retry to arm: retry_due(timer) once `delay` has passed.
    std::optional<Clock::duration> delay;
    std::uint64_t timer = 0;
  };

  // A web process that ends this often within kCrashWindow is not replaced
  // at once any more.
  static constexpr std::size_t kCrashLimit = 3;
  static constexpr Clock::duration kCrashWindow = std::chrono::minutes(1);
  static constexpr Clock::duration kLongestWait = std::chrono::seconds(30);

  // 1, 2, 4 … seconds for the retries after a first failure, at most 30.
  static Clock::duration backoff(unsigned retry);

  // A document committed: the service's or a foreign one (never the
  // program's own page).
  void committed(const std::string& url, bool service_page);
  // A load failed; `own` when it was one of the service's pages. Only those
  // are the program's to recover.
  Step load_failed(const platform::LoadFailure& failure, bool own);
  // The web process ended while the window showed `showing` (empty when not
  // known).
  Step process_ended(const std::string& showing, Clock::time_point now);
  // The web process was ended on purpose, to be replaced: like an end,
  // but not counted toward the crashes.
  Step process_replaced(const std::string& showing);
  // The system reports the network back, or that it woke from sleep.
  Step network_back();
  Step retry_due(std::uint64_t timer);

  // Whether the program's own page is shown, or about to be.
  bool waiting() const { return waiting_.has_value(); }

 private:
  Step show(Trouble trouble, std::string detail, std::optional<Clock::duration> delay);
  Step shown_again() const;
  Step load();

  std::string address_;
  struct Waiting {
    Trouble trouble;
    std::string detail;
  };
  std::optional<Waiting> waiting_;
  unsigned failures_ = 0;       // network failures since the service's page last came
  unsigned crash_retries_ = 0;  // retries since the crashes went over the limit
  std::deque<Clock::time_point> crashes_;
  std::uint64_t timer_ = 0;  // the armed retry; 0 when none
};

// Whether one window's page still answers, with time given by the caller's
// timers: a trivial script evaluated every kEvery, and a page whose script
// stays unanswered for kHungAfter is taken as hung. The engine notices on
// its own only while it waits on the page, so a page that loops by itself
// would never be seen to hang.
class Heartbeat {
 public:
  using Clock = std::chrono::steady_clock;
  // A hang is seen within kHungAfter + kEvery. A beat is not free: with its
  // timers, about 3 ms of the two processes' CPU on a loaded machine, which
  // every 5 s was a tenth of what an idle pair of windows spends.
  static constexpr Clock::duration kEvery = std::chrono::seconds(10);
  // A page may compute for several seconds at a stretch (6 s must pass),
  // and the engine itself can hold a page's thread far longer on work a
  // page asked for: posting a 16-million-item array to the program took it
  // 20 s on a loaded machine, which a page must survive. So the most that
  // can be asked of a user looking at a frozen window: half a minute.
  static constexpr Clock::duration kHungAfter = std::chrono::seconds(30);

  struct Step {
    enum class Do { Nothing, Beat, EndProcess };
    Do what = Do::Nothing;
    std::uint64_t beat = 0;  // Beat: what answered() is to be told
    // A timer to arm: timer_due(timer) once `delay` has passed.
    std::optional<Clock::duration> delay;
    std::uint64_t timer = 0;
  };

  // The window shows a page from a live process (a document committed, or
  // its web process was replaced): beating starts over after kEvery, and
  // a script still on its way is no longer waited for.
  Step restart();
  Step timer_due(std::uint64_t timer);
  // A beat's script came back, with a result or an error: the process answered.
  Step answered(std::uint64_t beat);
  // The page was taken as hung and its process is being ended.
  bool ending() const { return state_ == State::Ending; }

 private:
  enum class State { Waiting, Beating, Ending };

  State state_ = State::Waiting;
  std::uint64_t timer_ = 0;  // the armed timer
  std::uint64_t beat_ = 0;   // Beating: the beat waited for
};

// The program's own sentence for a network trouble; empty when the engine
// did not say which.
std::string_view cause_text(platform::LoadFailure::Cause cause);

// The program's own page, to be shown with no origin of the service's: why
// the service's page is not shown, and a link to `address`: "重新載入"
// after crashes, "重新連線" otherwise.
std::string offline_page(PageRecovery::Trouble trouble, std::string_view detail,
                         std::string_view address, bool retrying);

// The address that a window's own page has once shown.
inline constexpr std::string_view kOwnPageAddress = "about:blank";

// The recovery of every window, driving the windows through the seam.
class PageRecoveries {
 public:
  using Now = std::function<PageRecovery::Clock::time_point()>;

  // All must outlive this. UI thread only.
  PageRecoveries(platform::Application& app, settings::Url service, support::RateLimitedLog& log,
                 Now now = PageRecovery::Clock::now);

  // Any report of a window's page starts its heartbeat.
  void page_load(const std::string& label, const platform::PageLoadEvent& event);
  // The address of the document the window shows, as its page loads read it
  // (a commit, or a navigation within the page); a page that ends takes it
  // along. A process that ends reloads this address.
  void showing(const std::string& label, std::string url);
  // True when the program shows its own page for it.
  bool load_failed(const std::string& label, const platform::LoadFailure& failure);
  void web_process_ended(const std::string& label, const platform::WebProcessEnded& ended);
  void system_event(platform::SystemEvent event);
  // Ends every window's web process once, so that new ones start that hear
  // a screen reader which began after them; their pages are loaded again,
  // and none of it counts as a crash.
  void replace_web_processes();
  void closed(const std::string& label);

 private:
  void apply(const std::string& label, const PageRecovery::Step& step);
  void apply(const std::string& label, const Heartbeat::Step& step);

  platform::Application& app_;
  settings::Url service_;
  support::RateLimitedLog& log_;
  Now now_;
  std::map<std::string, PageRecovery, std::less<>> windows_;
  std::map<std::string, Heartbeat, std::less<>> heartbeats_;
  std::map<std::string, std::string, std::less<>> showing_;
  std::set<std::string, std::less<>> replacing_;  // ended on purpose, end not reported yet
};

}  // namespace korvel::app
