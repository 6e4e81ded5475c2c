// Reading page messages into calls, and the texts for malformed ones.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/call_message.hpp"
#include "support/base64.hpp"
#include "support/same_json.hpp"

namespace korvel::bridge {
namespace {

// Builds page messages by hand, passes them to read_call_message and checks either the Call or the
// MalformedCall that comes back. The message helper posts one text, or for a raw call a pair: the
// JSON text and the Base64 of the bytes. Tests of accepted calls compare the fields of Call. Tests
// of refused ones compare the fault's text and also the error id and key, which may still be read
// from a bad message so that an answer has somewhere to go. The limits on nesting depth and
// message size are tested from both the refusing side and, for nesting, the accepting side.
platform::PageMessage message(std::string json, bool raw = false,
                              std::vector<std::uint8_t> bytes = {}) {
  platform::PageMessage m;
  m.label = "mini";
  if (raw) {
    m.posted =
        std::vector<platform::PageMessage::Item>{std::move(json), support::base64_encode(bytes)};
  } else {
    m.posted = std::move(json);
  }
  return m;
}

TEST(CallMessage, ReadsAJsonCall) {
  // The ids sit at the two ends of their range: 4294967295 is the largest unsigned 32-bit value
  // and 0 the smallest, and both must be accepted.
  auto call = read_call_message(message(
      R"({"__invokeKey":"k","cmd":"plugin:shell|open","callback":4294967295,"error":0,)"
      R"("options":{"headers":{"X-Trace":"abc"}},"payload":{"path":"https://x.example/"}})"));
  ASSERT_TRUE(call.has_value()) << call.error().text;
  EXPECT_EQ(call->command, "plugin:shell|open");
  EXPECT_EQ(call->callback, 4294967295U);
  EXPECT_EQ(call->error, 0U);
  EXPECT_EQ(call->key, "k");
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(call->args(), (Json{{"path", "https://x.example/"}}));
  EXPECT_EQ(call->headers, (std::map<std::string, std::string>{{"X-Trace", "abc"}}));
  EXPECT_EQ(call->label, "mini");
}

TEST(CallMessage, ReadsARawCall) {
  // A raw call has no payload member because the bytes are its body, and a null options member is
  // accepted, unlike the list refused further down.
  auto call = read_call_message(message(
      R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"options":null})", true, {0, 1, 255}));
  ASSERT_TRUE(call.has_value()) << call.error().text;
  // Checked with ASSERT first, since std::get on the wrong alternative throws.
  ASSERT_TRUE(std::holds_alternative<Bytes>(call->body));
  // The 0 in front shows that the body is not cut at a zero byte, and 255 that the high bit
  // survives the way through Base64.
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{0, 1, 255}));
  // With bytes as the body there are no JSON arguments, so args() gives an empty object.
  EXPECT_EQ(call->args(), Json::object());
}

// The last of repeated members counts, and numbers keep the types
// Json::parse gives them, with or without a -0 in the text.
TEST(CallMessage, RepeatedMembersAndNumberTypes) {
  struct Row {
    std::string json;
    Json args;
  };
  // The rows differ only in "i": -1 in one, -0 in the other, which must come back as the signed
  // integer 0. An early "callback":"no" does no harm because the later 7 replaces it, and "p" ends
  // as [2] with nothing merged in from {"a":1}.
  const Row rows[] = {
      {R"({"__invokeKey":"x","cmd":"c","callback":"no","callback":7,"error":1,"error":2,)"
       R"("__invokeKey":"k","payload":1,"payload":{"u":0,"i":-1,"f":-0.0,"p":{"a":1},"p":[2]}})",
       Json{{"u", 0U}, {"i", -1}, {"f", -0.0}, {"p", {2U}}}},
      {R"({"__invokeKey":"x","cmd":"c","callback":"no","callback":7,"error":1,"error":2,)"
       R"("__invokeKey":"k","payload":1,"payload":{"u":0,"i":-0,"f":-0.0,"p":{"a":1},"p":[2]}})",
       Json{{"u", 0U}, {"i", std::int64_t{0}}, {"f", -0.0}, {"p", {2U}}}},
  };
  for (const auto& row : rows) {
    auto call = read_call_message(message(row.json));
    ASSERT_TRUE(call.has_value()) << call.error().text;
    EXPECT_EQ(call->callback, 7U);
    EXPECT_EQ(call->error, 2U);
    EXPECT_EQ(call->key, "k");
    // Number types and the sign of zero are the point here, and as doubles -0.0 and 0.0 compare
    // equal, so the check goes through same_json.
    EXPECT_TRUE(test::same_json(call->args(), row.args)) << call->args().dump();
  }
}

TEST(CallMessage, NonObjectPayloadsAreKept) {
  // A payload of null counts as present: it becomes a Json null body and is not reported as a
  // missing field.
  auto call = read_call_message(
      message(R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"payload":null})"));
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(std::get<Json>(call->body).is_null());
}

TEST(CallMessage, NamesWhatIsWrongWithAMalformedCall) {
  struct Row {
    std::string json;
    bool raw;
    // The id expected to be read despite the fault; empty where the error member is absent,
    // unusable or out of reach.
    std::optional<std::uint32_t> error;
    // Says only whether a key was read, not which one.
    bool key;
    std::string text;
  };
  // Byte positions count from 1, so the 7 bytes of {"cmd": fail at byte 8, just past the end. In
  // the object rows one thing is wrong at a time, and the error id stays 2 unless error itself is
  // the bad field. For callback, 4294967296 is one above the range, and -0 is refused although 0
  // is accepted, because it reads as a signed number. The repeated callback fails because its last
  // value is a string.
  const Row rows[] = {
      {"", false, std::nullopt, false, "malformed call: not JSON (at byte 1)"},
      {"{\"cmd\":", false, std::nullopt, false, "malformed call: not JSON (at byte 8)"},
      {"[1,2]", false, std::nullopt, false, "malformed call: the message is not a JSON object"},
      {R"({"__invokeKey":"k","callback":1,"error":2,"payload":{}})", false, 2, true,
       "malformed call: missing field `cmd`"},
      {R"({"__invokeKey":"k","cmd":5,"callback":1,"error":2,"payload":{}})", false, 2, true,
       "malformed call: field `cmd` must be a string"},
      {R"({"__invokeKey":"k","cmd":"c","error":2,"payload":{}})", false, 2, true,
       "malformed call: missing field `callback`"},
      {R"({"__invokeKey":"k","cmd":"c","callback":"1","error":2,"payload":{}})", false, 2, true,
       "malformed call: field `callback` must be an unsigned 32-bit integer"},
      {R"({"__invokeKey":"k","cmd":"c","callback":4294967296,"error":2,"payload":{}})", false, 2,
       true, "malformed call: field `callback` must be an unsigned 32-bit integer"},
      {R"({"__invokeKey":"k","cmd":"c","callback":-1,"error":2,"payload":{}})", false, 2, true,
       "malformed call: field `callback` must be an unsigned 32-bit integer"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1.5,"error":2,"payload":{}})", false, 2, true,
       "malformed call: field `callback` must be an unsigned 32-bit integer"},
      {R"({"__invokeKey":"k","cmd":"c","callback":-0,"error":2,"payload":{}})", false, 2, true,
       "malformed call: field `callback` must be an unsigned 32-bit integer"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"payload":{},"callback":"1"})", false,
       2, true, "malformed call: field `callback` must be an unsigned 32-bit integer"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"payload":{}})", false, std::nullopt, true,
       "malformed call: missing field `error`"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":4294967296,"payload":{}})", false,
       std::nullopt, true, "malformed call: field `error` must be an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{}})", false, 2, false,
       "malformed call: missing field `__invokeKey`"},
      {R"({"__invokeKey":7,"cmd":"c","callback":1,"error":2,"payload":{}})", false, 2, false,
       "malformed call: field `__invokeKey` must be a string"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2})", false, 2, true,
       "malformed call: missing field `payload`"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"payload":{}})", true, 2, true,
       "malformed call: a raw call carries no field `payload`"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"options":[],"payload":{}})", false,
       2, true, "malformed call: field `options` must be an object"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"options":{"headers":{"a":1}},"payload":{}})",
       false, 2, true, "malformed call: field `options.headers` must be an object of strings"},
      {R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2,"options":{"headers":"a"},"payload":{}})",
       false, 2, true, "malformed call: field `options.headers` must be an object of strings"},
  };
  for (const auto& row : rows) {
    // No bytes are given, so the raw row posts the Base64 of an empty body; its fault is the
    // payload member alone.
    auto call = read_call_message(message(row.json, row.raw));
    ASSERT_FALSE(call.has_value()) << row.json;
    EXPECT_EQ(call.error().text, row.text) << row.json;
    // Compares optionals, so an id found where none is expected fails as well.
    EXPECT_EQ(call.error().error, row.error) << row.json;
    EXPECT_EQ(call.error().key.has_value(), row.key) << row.json;
  }
}

// What the engine hands over when a page posts anything but a text or a
// pair of texts (a number, an object, a list of other things): no text, which
// is read as an empty one and never reaches the fast reader's copy.
TEST(CallMessage, PostsThatAreNoTextAreMalformedWithNowhereToAnswer) {
  using Items = std::vector<platform::PageMessage::Item>;
  // This text would be a good raw call if a second text came with it, so the rows using it fail by
  // the shape of the post and not by their JSON.
  const std::string call = R"({"__invokeKey":"k","cmd":"c","callback":1,"error":2})";
  const decltype(platform::PageMessage::posted) rows[] = {
      std::monostate{},
      Items{},
      Items{std::nullopt},
      Items{std::nullopt, std::nullopt},
      Items{call},
      Items{call, std::nullopt},
      Items{std::nullopt, support::base64_encode(std::vector<std::uint8_t>{1, 2})},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    platform::PageMessage m;
    m.posted = rows[i];
    const auto read = read_call_message(m);
    ASSERT_FALSE(read.has_value()) << "row " << i;
    EXPECT_EQ(read.error().text, "malformed call: not JSON (at byte 1)") << "row " << i;
    EXPECT_EQ(read.error().error, std::nullopt) << "row " << i;
    EXPECT_FALSE(read.error().key.has_value()) << "row " << i;
  }
}

// Faults that the JSON reader reports as something other than a syntax
// error, and nesting too deep to recurse over, are malformed calls too.
TEST(CallMessage, HostileTextIsMalformedNeverAnException) {
  const std::string head = R"({"__invokeKey":"k","cmd":"c","callback":1,"error":9,"payload":)";
  // Makes balanced lists, for example [[[]]] for 3 levels.
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  struct Row {
    std::string json;
    std::optional<std::uint32_t> error;
    std::string text;
  };
  const Row rows[] = {
      {"1e999", std::nullopt, "malformed call: not JSON (a number out of range)"},
      {head + "-1e400}", 9, "malformed call: not JSON (a number out of range)"},
      {head + "[1e999]}", 9, "malformed call: not JSON (a number out of range)"},
      {head + "\"\xff\xfe\"}", 9, "malformed call: not JSON (at byte 64)"},
      {head + "\"\xed\xa0\x80\"}", 9, "malformed call: not JSON (at byte 65)"},
      {head + "\"\\ud800\"}", 9, "malformed call: not JSON (at byte 70)"},
      {head + nested(kMaxNesting) + "}", 9, "malformed call: nested deeper than 5000 levels"},
      {nested(1000000), std::nullopt, "malformed call: nested deeper than 5000 levels"},
  };
  for (const auto& row : rows) {
    // Declared outside the macro, whose block would end its scope, and started as a refusal so
    // that it doesn't begin as a successful call.
    std::expected<Call, MalformedCall> call = std::unexpected(MalformedCall{});
    // Only the first 80 bytes are printed on failure, as one row is two million bytes long.
    ASSERT_NO_THROW(call = read_call_message(message(row.json))) << row.json.substr(0, 80);
    ASSERT_FALSE(call.has_value()) << row.json.substr(0, 80);
    EXPECT_EQ(call.error().text, row.text) << row.json.substr(0, 80);
    EXPECT_EQ(call.error().error, row.error) << row.json.substr(0, 80);
  }
  // The deepest nesting allowed, counting the message itself, still reads.
  auto deepest = read_call_message(message(head + nested(kMaxNesting - 1) + "}"));
  // The object is one level and the lists are 4999, which makes exactly 5000; the refused row
  // above has one list more.
  ASSERT_TRUE(deepest.has_value()) << deepest.error().text;
}

TEST(CallMessage, NestingIsCountedOutsideStringsOnly) {
  struct Row {
    std::string_view json;
    std::size_t depth;
  };
  // In the third row the object, two lists and inner object make 4. An escaped quote does not end
  // a string, but a quote after an escaped backslash does, so the brackets in the fifth row stay
  // uncounted. Closing brackets without an opening one don't push the count below zero: the last
  // row still reaches 1.
  const Row rows[] = {
      {"1", 0},
      {"{}", 1},
      {R"({"a":[[{}]],"b":[]})", 4},
      {R"({"a":"[[[{{{"})", 1},
      {R"({"a":"\"[[[\\"})", 1},
      {R"(["\\",[["]]]"]])", 3},
      {"]]]][", 1},
  };
  for (const auto& row : rows) EXPECT_EQ(json_nesting(row.json, 100), row.depth) << row.json;
  // Counting stops one past the limit, so 50 open brackets with a limit of 10 give 11.
  EXPECT_EQ(json_nesting(std::string(50, '['), 10), 11U);
}

TEST(CallMessage, RefusesHugeMessagesButStillReadsWhereToAnswer) {
  std::string json = R"({"__invokeKey":"k","cmd":"c","callback":1,"error":77,)"
                     R"("options":{"headers":{"a":"b"}},"payload":")";
  // The payload alone is as long as the limit, so the members around it push the message over.
  json.append(kMaxMessageText, 'x');
  json += "\"}";
  // Taken before the move below, after which the string's content can't be relied on.
  const auto size = json.size();
  auto call = read_call_message(message(std::move(json)));
  ASSERT_FALSE(call.has_value());
  EXPECT_EQ(call.error().error, 77U);
  EXPECT_EQ(call.error().key, "k");
  // The limit in the text is 64 * 1024 * 1024 bytes.
  EXPECT_EQ(call.error().text, "malformed call: the message is " + std::to_string(size) +
                                   " bytes, more than the limit of 67108864 bytes");

  // The members that come after the payload are not looked for.
  std::string late = R"({"payload":")";
  late.append(kMaxMessageText, 'x');
  late += R"(","error":5,"__invokeKey":"k"})";
  auto late_call = read_call_message(message(std::move(late)));
  ASSERT_FALSE(late_call.has_value());
  EXPECT_FALSE(late_call.error().error.has_value());
}

}  // namespace
}  // namespace korvel::bridge
