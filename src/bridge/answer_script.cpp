/*
 * Turns program values into text that a page can evaluate or parse. Everything but the ids rests
 * on json_text, which walks a value with its own stack; script_json adds the escapes for script
 * source, and the string and ArrayBuffer expressions build on that. answer_script and answer_reply
 * wrap the same answer in two forms, and both pick the error id when the answer failed.
 */
#include "bridge/answer_script.hpp"

#include <vector>

#include "support/base64.hpp"

namespace korvel::bridge {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string json_text(const Json& value) {
  std::string out;
  // Json's own writer for the scalars and the keys; the arrays and objects
  // are walked here, with a stack on the heap.
  nlohmann::detail::serializer<Json> scalars(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      Json::error_handler_t::replace);
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  const auto write = [&](const Json& item) {
    if ((item.is_array() || item.is_object()) && !item.empty()) {
      out += item.is_array() ? '[' : '{';
      open.push_back({&item, item.cbegin()});
    } else {
      // Empty containers end here too, written whole and never pushed, so an entry on the stack
      // has at least one item.
      scalars.dump(item, false, false, 0);
    }
  };
  write(value);
  while (!open.empty()) {
    Open& top = open.back();
    const Json& container = *top.container;
    if (top.next == container.cend()) {
      out += container.is_array() ? ']' : '}';
      open.pop_back();
      continue;
    }
    // No comma before the first item: {"a":[1,2]} opens {, writes "a":, pushes the array, writes
    // 1, then a comma and 2, and closes ] before }.
    if (top.next != container.cbegin()) out += ',';
    const auto item = top.next++;  // `top` goes stale once write() opens one
    if (container.is_object()) {
      // Written as a string value, so the key gets its quotes and the same escapes.
      scalars.dump(Json(item.key()), false, false, 0);
      out += ':';
    }
    write(*item);
  }
  return out;
}

std::string script_json(const Json& value) {
  // The answers most calls give, written as dump writes them without a
  // serializer's set-up.
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    default: break;
  }
  auto text = json_text(value);
  // Both only occur inside JSON strings, where the escapes mean the same.
  replace_all(text, "\u2028", "\\u2028");
  replace_all(text, "\u2029", "\\u2029");
  return text;
}

std::string script_string(std::string_view text) { return script_json(Json(std::string(text))); }

std::string array_buffer_expression(std::span<const std::uint8_t> bytes) {
  return "window.__BRIDGE_INTERNALS__.arrayBufferFromBase64(" +
         script_string(support::base64_encode(bytes)) + ")";
}

std::string answer_script(std::uint32_t callback, std::uint32_t error, const Answer& answer) {
  std::string value;
  std::uint32_t id = callback;
  if (!answer) {
    id = error;
    value = script_json(answer.error());
  } else if (const auto* json = std::get_if<Json>(&*answer)) {
    value = script_json(*json);
  } else {
    value = array_buffer_expression(std::get<Bytes>(*answer));
  }
  // With callback 7 and error 8, a success of true gives runCallback(7, true), while a failure
  // goes to 8.
  return "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", " + value + ")";
}

std::string answer_reply(std::uint32_t callback, std::uint32_t error, const Answer& answer) {
  if (!answer) return "[" + std::to_string(error) + "," + script_json(answer.error()) + "]";
  if (const auto* json = std::get_if<Json>(&*answer))
    return "[" + std::to_string(callback) + "," + script_json(*json) + "]";
  // The third element marks raw bytes: 1, 2, 3 for callback 7 give [7,null,"AQID"], while a JSON
  // null gives [7,null].
  return "[" + std::to_string(callback) + ",null," +
         script_string(support::base64_encode(std::get<Bytes>(*answer))) + "]";
}

}  // namespace korvel::bridge
