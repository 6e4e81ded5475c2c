#pragma once
// Notifications handed to the notification centre and not yet confirmed,
// keyed by their identifier: the delivering thread waits here, the centre's
// delegate marks them on the main thread.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace korvel::cocoa {

class DeliveryWaits {
 public:
  // Before the notification is handed over, so that a quick confirmation
  // is not missed.
  void expect(const std::string& id);
  // From the delegate; an identifier nobody waits for is ignored.
  void confirm(const std::string& id);
  // Waits until `id` is confirmed or `limit` has passed, then forgets it.
  // True when it was confirmed.
  bool wait(const std::string& id, std::chrono::milliseconds limit);
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable confirmed_;
  std::map<std::string, bool> entries_;
};

}  // namespace korvel::cocoa
