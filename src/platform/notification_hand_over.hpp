#pragma once
// The one way every notification of the program (the pages' alerts, the
// downloads' notices) reaches the desktop's notification centre: numbered
// in the order raised, which a centre that keeps some back keeps too, and
// delivered at once where the centre returns at once, else on the pool.

#include <atomic>
#include <cstdint>

#include "platform/notifications.hpp"
#include "support/task_pool.hpp"

namespace korvel::platform {

class NotificationHandOver {
 public:
  // `center` and `pool` must outlive the hand-over and every delivery it
  // started.
  NotificationHandOver(NotificationCenter& center, support::TaskPool& pool)
      : center_(center), pool_(pool) {}
  NotificationHandOver(const NotificationHandOver&) = delete;
  NotificationHandOver& operator=(const NotificationHandOver&) = delete;

  // Any thread; never waits for the desktop. Its `order` is set here.
  void hand_over(DesktopNotification notification);

 private:
  NotificationCenter& center_;
  support::TaskPool& pool_;
  std::atomic<std::uint64_t> raised_{0};
};

}  // namespace korvel::platform
