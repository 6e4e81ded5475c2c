// A page's JSON written back out: the same text as Json::dump, and no walk
// that needs more stack for a deeper value, so the deepest call the bridge
// accepts is read and delivered on a thread with a small stack.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bridge/answer_script.hpp"
#include "bridge/call_message.hpp"
#include "facilities/event/event_facility.hpp"

namespace korvel::bridge {
namespace {

// Half of what a secondary thread gets on macOS.
constexpr std::size_t kSmallStack = 256 * 1024;

// Runs `work` on a thread of its own with a stack of `size` bytes.
void on_stack(std::size_t size, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
  pthread_t thread{};
  auto run = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  const int made = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(made, 0);
  pthread_join(thread, nullptr);
}

// [[[…[1]…]]] `levels` deep, built without recursion.
Json nested(std::size_t levels) {
  Json value = 1;
  for (std::size_t i = 0; i < levels; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(JsonText, WritesWhatDumpWrites) {
  const Json values[] = {
      nullptr,
      true,
      0,
      -0,
      -17,
      18446744073709551615ULL,
      3.5,
      -0.0,
      1e300,
      0.1,
      std::nan(""),
      "",
      "a\"b\\c\n\t\x01 台積電 \u2028",
      Json::array(),
      Json::object(),
      {1, "two", nullptr, {3.25, false}},
      {{"b", 1}, {"a", {{"", Json::array()}, {"鍵\"", Json::object()}}}, {"c", {1, {2, {3}}}}},
      Json::array({Json::object(), Json::array(), Json::array({Json::object()})}),
      Json::binary({1, 2, 3}),
  };
  for (const auto& value : values) {
    EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace))
        << value.dump();
  }
  // Invalid UTF-8, in a value and in a key, becomes U+FFFD as with the
  // replacing dump.
  const Json invalid = {{"k\xff", "v\xc3"}, {"list", {"\xed\xa0\x80"}}};
  EXPECT_EQ(json_text(invalid), invalid.dump(-1, ' ', false, Json::error_handler_t::replace));
  EXPECT_EQ(
      json_text(invalid),
      "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\",\"list\":[\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]}");
}

TEST(JsonText, TheDeepestAcceptedCallIsReadAndDeliveredOnASmallStack) {
  // An emit as the page's transport posts it, nested as deep as accepted:
  // the message and its arguments take two levels.
  const std::size_t payload_levels = kMaxNesting - 2;
  std::string payload = std::string(payload_levels, '[') + "1" + std::string(payload_levels, ']');
  platform::PageMessage message;
  message.label = "main";
  message.posted = R"({"__invokeKey":"k","cmd":"plugin:event|emit","callback":1,"error":2,)"
                   R"("payload":{"event":"deep","payload":)" +
                   payload + "}}";
  std::string written;
  std::string script;
  bool read = false;
  on_stack(kSmallStack, [&] {
    auto call = read_call_message(message);
    read = call.has_value();
    if (!call) return;
    const Json& deep = call->args()["payload"];
    written = json_text(deep);
    const std::uint32_t ids[] = {7};
    script = facilities::emit_script("deep", deep, ids);
    // The call, and the value in it, are freed here too.
  });
  ASSERT_TRUE(read);
  EXPECT_EQ(written, payload);
  EXPECT_NE(script.find(R"(\"payload\":[[[[)"), std::string::npos);
  EXPECT_GT(script.size(), 2 * payload_levels);
}

TEST(JsonText, FarDeeperValuesNeedNoMoreStack) {
  const std::size_t levels = 200000;
  std::size_t size = 0;
  on_stack(kSmallStack, [&] {
    const Json value = nested(levels);
    size = json_text(value).size();
  });
  EXPECT_EQ(size, 2 * levels + 1);
}

}  // namespace
}  // namespace korvel::bridge
