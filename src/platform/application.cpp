/*
 * Builds the duplicate-label error text and runs UI work behind a catch-all that turns exceptions
 * into log lines.
 */
#include "platform/application.hpp"

#include <exception>

#include "support/rate_limited_log.hpp"

namespace korvel::platform {

std::string window_exists_text(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

void run_posted_work(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    support::RateLimitedLog::shared().write(std::string("korvel: UI work failed: ") + e.what());
  } catch (...) {
    // A thrown value outside std::exception offers no what() to log.
    support::RateLimitedLog::shared().write("korvel: UI work failed");
  }
}

}  // namespace korvel::platform
