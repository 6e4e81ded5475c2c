/*
 * Gathers scripts in one map under a mutex until take() swaps the whole map out.
 */
#include "bridge/outbox.hpp"

namespace korvel::bridge {

bool Outbox::add(const std::string& label, std::uint64_t load, std::string_view script) {
  std::lock_guard lock(mutex_);
  auto& batch = pending_[Page{label, load}];
  batch += "try {\n";
  batch += script;
  // The leading newline keeps a line comment at the script's end from swallowing the brace.
  batch += "\n} catch (e) { console.error(e); }\n";
  return !std::exchange(scheduled_, true);
}

std::map<Outbox::Page, std::string> Outbox::take() {
  std::lock_guard lock(mutex_);
  scheduled_ = false;
  return std::exchange(pending_, {});
}

bool Outbox::empty() {
  std::lock_guard lock(mutex_);
  return pending_.empty();
}

}  // namespace korvel::bridge
