// The whole receive path: page message text (or a raw body beside it), from
// local and foreign page addresses and any window, through parsing, the key
// check, the permission table and the facilities, to the answer scripts.
// A message is answered exactly once when it carries the right key and an
// error id, and never otherwise.

#include <mutex>

#include "bridge/call_message.hpp"
#include "world.hpp"

using namespace korvel;

namespace {

constexpr std::uint64_t kLoad = 3;
constexpr std::string_view kAnswerStart = "window.__BRIDGE_INTERNALS__.runCallback(";

// How many answers the message must get, and to which ids.
struct Expected {
  int answers = 0;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

Expected expected_for(const platform::PageMessage& message) {
  auto call = bridge::read_call_message(message);
  if (call) {
    if (call->key != fuzz::kKey) return {};
    return {1, call->callback, call->error};
  }
  const auto& bad = call.error();
  if (!bad.error || bad.key != fuzz::kKey) return {};
  return {1, 0, *bad.error};
}

// The JSON member names of a message, and the page addresses that matter.
std::string_view pick(std::uint8_t selector, std::initializer_list<std::string_view> choices,
                      std::string_view fuzzed) {
  const std::size_t i = selector % (choices.size() + 1);
  return i < choices.size() ? *(choices.begin() + i) : fuzzed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t where = data[1];
  auto f = fuzz::fields(data + 2, size - 2, 3);
  const std::string_view text = f[0], raw_body = f[1], fuzzed = f[2];

  platform::PageMessage message;
  // A raw call's body as the page posts it, in base64, which is read here too.
  if ((flags & 1) != 0) {
    message.posted =
        std::vector<platform::PageMessage::Item>{std::string(text), std::string(raw_body)};
  } else {
    message.posted = std::string(text);
  }
  const std::string url(pick(
      flags >> 1,
      {"https://korvel.tw/", "https://korvel.tw/mini?x=1#top", "apphost://localhost/index.html",
       "https://evil.example/", "http://korvel.tw/", "about:blank"},
      fuzzed));
  message.label = std::string(pick(where, {"main", "mini", "other"}, fuzzed));

  fuzz::check_json_readers(text);
  const Expected want = expected_for(message);

  std::vector<std::string> answers;
  {
    fuzz::World world;
    const auto& s = fuzz::app_settings();
    bridge::Bridge bridge(s.service_url, fuzz::permission_table(), std::string(fuzz::kKey));
    for (auto& facility : world.facilities) bridge.register_facility(std::move(facility));
    bridge.set_own_command_handler(
        [](std::string_view name, const bridge::Call&, const bridge::Resolver& resolver) {
          if (name != "open_mini_window") return false;
          resolver.resolve(nullptr);
          return true;
        });
    std::mutex mutex;
    bridge.set_route(std::make_shared<bridge::AnswerRoute>(
        [&](const std::string& label, std::uint64_t load, std::string script) {
          fuzz::check(label == message.label && load == kLoad,
                      "an answer goes to the calling page load");
          std::lock_guard lock(mutex);
          if (script.starts_with(kAnswerStart)) answers.push_back(std::move(script));
        }));
    bridge.receive(message, bridge::PageLoads::Page{kLoad, url, false});
    world.finish();
  }

  fuzz::check(answers.size() == static_cast<std::size_t>(want.answers),
              "a message is answered once when it can be, and never otherwise");
  if (want.answers == 1) {
    const std::string_view id = std::string_view(answers[0]).substr(kAnswerStart.size());
    const bool to_callback = id.starts_with(std::to_string(want.callback) + ",");
    const bool to_error = id.starts_with(std::to_string(want.error) + ",");
    fuzz::check(to_callback || to_error, "the answer goes to the call's callback or error id");
  }
  return 0;
}
