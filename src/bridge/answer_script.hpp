#pragma once
// Script text that the program evaluates in pages: answers to calls, and the
// JSON and bytes embedded in such scripts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/command.hpp"

namespace korvel::bridge {

// The compact JSON text of `value`, as Json::dump writes it with invalid
// UTF-8 in strings replaced, written without recursion: a page's payload
// may nest as deep as the bridge accepts, on any thread's stack.
std::string json_text(const Json& value);
// A JSON value as a JavaScript expression. Invalid UTF-8 in strings becomes
// U+FFFD; U+2028 and U+2029 are escaped so older parsers read it too.
std::string script_json(const Json& value);
// A text as a JavaScript string literal.
std::string script_string(std::string_view text);

// An expression whose value is a fresh ArrayBuffer holding `bytes`, built by
// the bridge's page script from base64 text.
std::string array_buffer_expression(std::span<const std::uint8_t> bytes);

// The script that hands an answer to the page's callback registry: a success
// to `callback` (JSON, or an ArrayBuffer for raw bytes), an error to `error`.
std::string answer_script(std::uint32_t callback, std::uint32_t error, const Answer& answer);
// The same answer as the bridge's transport reads it from a message's reply:
// JSON text of [id, value], or of [id, null, base64] for raw bytes.
std::string answer_reply(std::uint32_t callback, std::uint32_t error, const Answer& answer);

}  // namespace korvel::bridge
