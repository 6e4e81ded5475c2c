/*
 * Holds one map entry per identifier under a single mutex: expect() adds it as false, confirm()
 * sets it true and wait() removes it.
 */
#include "platform/cocoa/delivery_waits.hpp"

namespace korvel::cocoa {

void DeliveryWaits::expect(const std::string& id) {
  std::lock_guard lock(mutex_);
  entries_[id] = false;
}

void DeliveryWaits::confirm(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second = true;
  }
  // Waiters for different identifiers share this condition variable, so all must wake and recheck
  // their own entry.
  confirmed_.notify_all();
}

bool DeliveryWaits::wait(const std::string& id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const bool done = confirmed_.wait_for(lock, limit, [&] {
    auto it = entries_.find(id);
    return it == entries_.end() || it->second;
  });
  const auto it = entries_.find(id);
  // A missing entry also ends the wait, but counts as unconfirmed.
  const bool confirmed = done && it != entries_.end() && it->second;
  if (it != entries_.end()) entries_.erase(it);
  return confirmed;
}

std::size_t DeliveryWaits::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace korvel::cocoa
