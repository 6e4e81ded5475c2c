#pragma once
// Scripts for pages that wait for the UI thread, batched by page load: every
// evaluation is a round trip to the web process, so the answers that pile up
// before the UI thread gets to them go to each page as one script.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::bridge {

class Outbox {
 public:
  using Page = std::pair<std::string, std::uint64_t>;  // window label, load

  // Any thread. Returns true when the caller must schedule a take(): the
  // first script since the last take.
  bool add(const std::string& label, std::uint64_t load, std::string_view script);
  // The batches so far, each page's scripts in the order they came. Each
  // script runs in a try block of its own, so one that throws cannot swallow
  // the rest.
  std::map<Page, std::string> take();
  // Whether no script waits for a take().
  bool empty();

 private:
  std::mutex mutex_;
  std::map<Page, std::string> pending_;
  bool scheduled_ = false;
};

}  // namespace korvel::bridge
