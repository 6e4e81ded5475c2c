#pragma once
// What the fuzz targets share: JSON reading as a page's message reaches the
// core, answer counting, the desktop stand-ins, and a failing check that
// libFuzzer reports as a crash with the input.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/json_reader.hpp"
#include "bridge/call_message.hpp"
#include "support/task_pool.hpp"
#include "platform/launcher.hpp"
#include "platform/notifications.hpp"
#include "support/same_json.hpp"

namespace korvel::fuzz {

using bridge::Json;

[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}
inline void check(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

// Messages nested deeper than this are refused before they are parsed.
inline constexpr int kMaxDepth = static_cast<int>(bridge::kMaxNesting);

inline int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The JSON a page can send: what parses, within the nesting limit. Numbers
// out of double's range are not JSON a page's script can write.
inline std::optional<Json> page_json(std::string_view text) {
  if (nesting_depth(text) > kMaxDepth) return std::nullopt;
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// The fast reader reads a text only as Json::parse does, to the number types
// and the last bit of a float, and never past the nesting limit.
inline void check_json_readers(std::string_view text) {
  for (const std::size_t limit : {std::size_t{3}, bridge::kMaxNesting}) {
    const auto fast = bridge::read_json_object(text, limit);
    if (!fast) continue;
    check(bridge::json_nesting(text, limit) <= limit, "the fast reader keeps the nesting limit");
    std::optional<Json> slow;
    try {
      slow = Json::parse(text);
    } catch (const Json::exception&) {
    }
    check(slow.has_value(), "what the fast reader reads, Json::parse reads");
    check(test::same_json(*fast, *slow), "the fast reader reads what Json::parse reads");
  }
}

// Counts the answers a resolver gives; shared with tasks that outlive a call.
struct AnswerCount {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::optional<bridge::Answer>> last =
      std::make_shared<std::optional<bridge::Answer>>();
  bridge::Resolver resolver{[c = count, l = last](bridge::Answer a) {
    *l = std::move(a);
    ++*c;
  }};
  int answers() const { return count->load(); }
};

// Waits until the pool has run every task spawned before: its one worker
// runs them in order.
inline void settle(support::TaskPool& pool) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  pool.spawn([&] {
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

// The one-worker pool every target uses, so settle() sees every task.
inline support::TaskPool& pool() {
  static auto* p = new support::TaskPool(1);
  return *p;
}

struct QuietCenter final : platform::NotificationCenter {
  void deliver(const platform::DesktopNotification&) override { ++delivered; }
  std::atomic<int> delivered{0};
};

struct QuietLauncher final : platform::Launcher {
  std::expected<void, std::string> open_detached(const std::string&) override { return {}; }
  std::expected<void, std::string> open_with(const std::string& program,
                                             const std::string&) override {
    if (program == "safari") return std::unexpected(std::string("no such program"));
    return {};
  }
};

// The input cut at NULs into `n` fields; the last takes the rest, missing
// ones are empty.
inline std::vector<std::string_view> fields(const std::uint8_t* data, std::size_t size,
                                            std::size_t n) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  while (out.size() + 1 < n) {
    const auto at = rest.find('\0');
    out.push_back(rest.substr(0, at));
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  }
  out.push_back(rest);
  return out;
}

}  // namespace korvel::fuzz
