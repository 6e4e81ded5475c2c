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
  return {trim(now), false};
}

Next NotificationBacklog::refused(Held held, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  keep(std::move(held));
  Next next{trim(now), false};
  // Refused while a service is there: it came meanwhile, or is not ready
  // to take notifications yet. Asked again shortly, a few times; after
  // that, the next service to appear gets them.
  if (present_ && !retry_armed_ && retries_ < kRetries) {
    retry_armed_ = true;
    ++retries_;
    next.retry = true;
  }
  return next;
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
  if (!present_) return {};
  return hand_out(now);
}

void NotificationBacklog::vanished() {
  const std::lock_guard lock(mutex_);
  present_ = false;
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

std::size_t NotificationBacklog::trim(Clock::time_point now) {
  const std::size_t before = kept_.size();
  std::erase_if(kept_, [&](const Held& held) { return now - held.raised >= kMaxAge; });
  // The ones raised first go first.
  if (kept_.size() > kMaxKept)
    kept_.erase(kept_.begin(),
                kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() - kMaxKept));
  return before - kept_.size();
}

Next NotificationBacklog::hand_out(Clock::time_point now) {
  const Next next{trim(now), false};
  for (const Held& held : std::exchange(kept_, {})) send_(held);
  return next;
}

}  // namespace korvel::platform
