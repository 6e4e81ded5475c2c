#pragma once
// Notifications that the desktop's notification service could not take
// because none was there (a desktop shell restarting, a session starting):
// kept, bounded, and handed out again once a service appears, in the order
// they were raised, each once. Plain rules with time given by the caller;
// the backend talks to the service. Any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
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
  // A service may own its name a moment before it answers Notify: it is
  // asked again this long after, this often, before the backlog waits for
  // the next service to appear.
  static constexpr Clock::duration kRetryWait = std::chrono::milliseconds(500);
  static constexpr unsigned kRetries = 10;

  struct Held {
    DesktopNotification notification;  // its `order` orders the backlog
    Clock::time_point raised;
  };

  // Hands one notification to the service. Called with the backlog's lock
  // held, so that notifications leave in the order they are handed out
  // whatever the threads; it must return at once and never call back in.
  using Send = std::function<void(const Held&)>;

  // What the caller does next.
  struct Next {
    std::size_t dropped = 0;  // given up now: too old, or too many kept
    bool retry = false;       // call retry_due() once kRetryWait has passed
  };

  explicit NotificationBacklog(Send send) : send_(std::move(send)) {}

  // A notification raised now: sent at once, or kept among those waiting,
  // by its order.
  Next raise(DesktopNotification notification, Clock::time_point now);
  // The service did not take one that was sent (nobody owned the name, the
  // owner went without answering, or it does not offer Notify yet): kept.
  Next refused(Held held, Clock::time_point now);
  // A service took the name: everything kept goes to it.
  Next appeared(Clock::time_point now);
  Next retry_due(Clock::time_point now);
  void vanished();

  std::size_t kept() const;

 private:
  // Drops what is too old or too many; the number dropped.
  std::size_t trim(Clock::time_point now);
  // Sends everything kept that is not too old.
  Next hand_out(Clock::time_point now);

  Send send_;
  mutable std::mutex mutex_;
  // Inserts by order.
  void keep(Held held);

  std::vector<Held> kept_;  // by order
  bool present_ = false;  // a service owns the name, as last heard
  bool retry_armed_ = false;
  unsigned retries_ = 0;  // since the service appeared
};

}  // namespace korvel::platform
