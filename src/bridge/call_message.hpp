#pragma once
// The call message a page posts (what the transport carries), read into a call.
//
// The page posts the call message as JSON text:
//   { "__invokeKey": text, "cmd": text, "callback": u32, "error": u32,
//     "options": { "headers": { name: text } } (optional), "payload": any }
// For a raw call the body travels as bytes beside the text and "payload" is
// absent.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.hpp"
#include "platform/application.hpp"

namespace korvel::bridge {

inline constexpr std::string_view kInvokeKeyMember = "__invokeKey";
inline constexpr std::size_t kMaxMessageText = 64 * 1024 * 1024;
// Arrays and objects nested deeper than this are refused. Nothing walks a
// page's value by recursion (it is read and written with stacks on the heap,
// and never copied: a copy would recurse once per level), so no thread's
// stack bounds the depth; this keeps the work per message bounded.
inline constexpr std::size_t kMaxNesting = 5000;

// A message that is not a call. It is answered with `text` when the error
// callback id and the invoke key could be read (and the key is right), and
// dropped otherwise.
struct MalformedCall {
  std::optional<std::uint32_t> error;
  std::optional<std::string> key;
  std::string text;
};

std::expected<Call, MalformedCall> read_call_message(const platform::PageMessage& message);

// The deepest nesting of arrays and objects in a JSON text, counted without
// parsing it; stops counting once past `limit`.
std::size_t json_nesting(std::string_view text, std::size_t limit);

}  // namespace korvel::bridge
