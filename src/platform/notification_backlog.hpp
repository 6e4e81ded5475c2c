#pragma once
// Notifications that the desktop's notification service could not take
// because none was there (a desktop shell restarting, a session starting) or
// the one there did not take them yet: kept, bounded, and handed out again
// once a service appears or may have become ready, in the order they were
// raised, each once. Plain rules with time given by the caller; the backend
// talks to the service. Any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifications.hpp"

namespace korvel::platform {

class NotificationBacklog {
 public:
  using Clock = std::chrono::steady_clock;

  // A price alert tells of a price that moves on: shown five minutes late it
  // would mislead more than inform. A shell restarts in seconds and a
  // session starts within a minute, well inside it.
  static constexpr Clock::duration kMaxAge = std::chrono::minutes(5);
  // More than a screen of popups at once is noise to whoever comes back to
  // it; the newest are the ones worth showing.
  static constexpr std::size_t kMaxKept = 20;
  // A service may own its name seconds before it answers Notify (a shell
  // that restarts takes its name before it exports its object: 7 s were
  // seen). What it refused is asked again this often, so that an alert is
  // shown within a second of the service becoming ready, this many times
  // after each reason to try (the service appearing, a new alert): a burst
  // is tried for 30 s, and the next alert starts another.
  static constexpr Clock::duration kRetryWait = std::chrono::milliseconds(500);
  static constexpr unsigned kRetries = 60;
  // What was dropped is told in one line when the wait ends (what was kept
  // is handed out, or nothing is left), or this long after the first drop
  // if it goes on; one line in this time at most, however many bursts: a
  // session without any service, or a flood of alerts, gets a line a
  // minute, not one an alert.
  static constexpr Clock::duration kTellWait = std::chrono::minutes(1);

  struct Held {
    DesktopNotification notification;  // its `order` orders the backlog
    Clock::time_point raised;
  };

  // Given up, by reason.
  struct Dropped {
    std::size_t too_old = 0;        // kept for kMaxAge
    std::size_t beyond_newest = 0;  // more than kMaxKept were waiting
    std::size_t total() const { return too_old + beyond_newest; }
    bool operator==(const Dropped&) const = default;
  };

  // Hands one notification to the service. Called with the backlog's lock
  // held, so that notifications leave in the order they are handed out
  // whatever the threads; it must return at once and never call back in.
  using Send = std::function<void(const Held&)>;

  // What the caller does next.
  struct Next {
    Dropped dropped;          // to be told now, in one line (describe)
    bool retry = false;       // call retry_due() once kRetryWait has passed
    bool tell_later = false;  // call drops_due() once kTellWait has passed
  };

  explicit NotificationBacklog(Send send) : send_(std::move(send)) {}

  // A notification raised now: sent at once, or kept behind those waiting,
  // by its order. While a service owns the name it is a reason to send
  // again what is kept (then it), unless a retry is due anyway.
  Next raise(DesktopNotification notification, Clock::time_point now);
  // The service did not take one that was sent (nobody owned the name, the
  // owner went without answering, or it does not offer Notify yet): kept.
  Next refused(Held held, Clock::time_point now);
  // A service took the name: everything kept goes to it.
  Next appeared(Clock::time_point now);
  Next retry_due(Clock::time_point now);
  Next drops_due(Clock::time_point now);
  void vanished();

  // What was dropped and not told yet, now told (the program ends).
  Dropped untold();
  std::size_t kept() const;

 private:
  // Drops what is too old or too many, into the untold count.
  void trim(Clock::time_point now);
  // Sends everything kept that is not too old.
  Next hand_out(Clock::time_point now);
  // What is to be told of the drops: now when the wait is over, else later.
  Next settle(Next next, Clock::time_point now);
  // Inserts by order.
  void keep(Held held);

  Send send_;
  mutable std::mutex mutex_;
  std::vector<Held> kept_;  // by order
  Dropped untold_;
  bool present_ = false;  // a service owns the name, as last heard
  bool retry_armed_ = false;
  bool tell_armed_ = false;
  std::optional<Clock::time_point> last_told_;
  unsigned retries_ = 0;  // in this burst
};

// The line that tells of `dropped` (not empty).
std::string describe(const NotificationBacklog::Dropped& dropped);

}  // namespace korvel::platform
