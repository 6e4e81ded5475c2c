#include "platform/notification_backlog.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace korvel::platform {

using Next = NotificationBacklog::Next;

Next NotificationBacklog::raise(DesktopNotification notification, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  Held held{std::move(notification), now};
  // With the ones waiting, or it would be shown before them.
  if (kept_.empty()) {
    send_(held);
    return {};
  }
  keep(std::move(held));
  // The service may have become ready since the last try, or the tries of
  // the last burst may be spent: a new alert is tried now, with the rest.
  if (present_ && !retry_armed_) {
    retries_ = 0;
    return hand_out(now);
  }
  trim(now);
  return settle({}, now);
}

Next NotificationBacklog::refused(Held held, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  keep(std::move(held));
  trim(now);
  Next next;
  // Refused while a service is there: it came meanwhile, or is not ready
  // to take notifications yet. Asked again shortly, for a while; after
  // that, the next alert or the next service to appear.
  if (present_ && !retry_armed_ && retries_ < kRetries) {
    retry_armed_ = true;
    ++retries_;
    next.retry = true;
  }
  return settle(next, now);
}

Next NotificationBacklog::appeared(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  present_ = true;
  retries_ = 0;
  return hand_out(now);
}

Next NotificationBacklog::retry_due(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  retry_armed_ = false;
  if (present_) return hand_out(now);
  trim(now);
  return settle({}, now);
}

Next NotificationBacklog::drops_due(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  tell_armed_ = false;
  trim(now);
  Next next;
  if (untold_.total() == 0) return next;
  if (last_told_ && now - *last_told_ < kTellWait) {
    // A wait that ended meanwhile was told less than that ago.
    tell_armed_ = true;
    next.tell_later = true;
    return next;
  }
  next.dropped = std::exchange(untold_, {});
  last_told_ = now;
  return next;
}

void NotificationBacklog::vanished() {
  const std::lock_guard lock(mutex_);
  present_ = false;
}

NotificationBacklog::Dropped NotificationBacklog::untold() {
  const std::lock_guard lock(mutex_);
  return std::exchange(untold_, {});
}

std::size_t NotificationBacklog::kept() const {
  const std::lock_guard lock(mutex_);
  return kept_.size();
}

void NotificationBacklog::keep(Held held) {
  const auto later = std::ranges::upper_bound(kept_, held.notification.order, {},
                                              [](const Held& h) { return h.notification.order; });
  kept_.insert(later, std::move(held));
}

void NotificationBacklog::trim(Clock::time_point now) {
  untold_.too_old +=
      std::erase_if(kept_, [&](const Held& held) { return now - held.raised >= kMaxAge; });
  // The ones raised first go first.
  if (kept_.size() > kMaxKept) {
    const std::size_t over = kept_.size() - kMaxKept;
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(over));
    untold_.beyond_newest += over;
  }
}

Next NotificationBacklog::hand_out(Clock::time_point now) {
  trim(now);
  for (const Held& held : std::exchange(kept_, {})) send_(held);
  return settle({}, now);
}

Next NotificationBacklog::settle(Next next, Clock::time_point now) {
  if (untold_.total() == 0) return next;
  const bool spaced = !last_told_ || now - *last_told_ >= kTellWait;
  if (kept_.empty() && spaced) {
    next.dropped = std::exchange(untold_, {});
    last_told_ = now;
  } else if (!tell_armed_) {
    tell_armed_ = true;
    next.tell_later = true;
  }
  return next;
}

std::string describe(const NotificationBacklog::Dropped& dropped) {
  using Backlog = NotificationBacklog;
  const std::size_t total = dropped.total();
  std::string line = "korvel: " + std::to_string(total) +
                     (total == 1 ? " notification that waited for a notification service was"
                                 : " notifications that waited for a notification service were") +
                     " dropped: ";
  if (dropped.beyond_newest > 0) {
    line += std::to_string(dropped.beyond_newest) + " beyond the newest " +
            std::to_string(Backlog::kMaxKept);
  }
  if (dropped.too_old > 0) {
    if (dropped.beyond_newest > 0) line += ", ";
    line +=
        std::to_string(dropped.too_old) + " older than " +
        std::to_string(std::chrono::duration_cast<std::chrono::minutes>(Backlog::kMaxAge).count()) +
        " minutes";
  }
  return line;
}

}  // namespace korvel::platform
