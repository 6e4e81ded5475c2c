#include "bridge/json_reader.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <simdjson.h>

namespace korvel::bridge {
namespace {

namespace dom = simdjson::dom;

// The reading buffers are kept for the next text after one of at most this
// size with at most this many values: simdjson's index of a text grows with
// its values, some 24 bytes each. After a fault, only small ones are kept.
constexpr std::size_t kKeptCapacity = 2 * 1024 * 1024;
constexpr std::size_t kKeptValues = 64 * 1024;
constexpr std::size_t kKeptAfterFault = 64 * 1024;

// Whether the text has the integer -0 in it, as far as can be told without
// reading it: Json::parse keeps it a signed integer, which simdjson cannot
// tell from 0. Strings such as "a-0" count too; they only cost speed.
bool has_negative_zero(std::string_view text) {
  for (std::size_t at = text.find('-'); at != std::string_view::npos; at = text.find('-', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] != '0') continue;
    if (at + 2 >= text.size()) return true;
    const char next = text[at + 2];
    if (!((next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E')) return true;
  }
  return false;
}

// One array or object being read, and where its values go.
struct Open {
  Json* target;
  dom::array::iterator item{};
  dom::array::iterator items_end{};
  dom::object::iterator field{};
  dom::object::iterator fields_end{};
  bool object = false;
};

// A scalar read into `out`, or an array or object opened on `stack`.
void read_value(dom::element value, Json& out, std::vector<Open>& stack) {
  switch (value.type()) {
    case dom::element_type::OBJECT: {
      const dom::object object = value.get_object().value_unsafe();
      out = Json::object();
      stack.push_back(
          {.target = &out, .field = object.begin(), .fields_end = object.end(), .object = true});
      return;
    }
    case dom::element_type::ARRAY: {
      const dom::array array = value.get_array().value_unsafe();
      out = Json::array();
      stack.push_back({.target = &out, .item = array.begin(), .items_end = array.end()});
      return;
    }
    case dom::element_type::STRING: out = std::string(value.get_string().value_unsafe()); return;
    // Json::parse types an integer literal by its sign: 5 is unsigned.
    case dom::element_type::INT64: {
      const std::int64_t number = value.get_int64().value_unsafe();
      if (number < 0) out = number;
      else out = static_cast<std::uint64_t>(number);
      return;
    }
    case dom::element_type::UINT64: out = value.get_uint64().value_unsafe(); return;
    case dom::element_type::DOUBLE: out = value.get_double().value_unsafe(); return;
    case dom::element_type::BOOL: out = value.get_bool().value_unsafe(); return;
    case dom::element_type::NULL_VALUE: out = nullptr; return;
  }
}

// The root object into a Json, without recursion; nullopt when nested
// deeper than `max_nesting`. Counts the values read into `values`.
std::optional<Json> read_root(dom::object object, std::size_t max_nesting, std::size_t& values) {
  Json root = Json::object();
  std::vector<Open> stack;
  stack.push_back(
      {.target = &root, .field = object.begin(), .fields_end = object.end(), .object = true});
  while (!stack.empty()) {
    if (stack.size() > max_nesting) return std::nullopt;
    Open& open = stack.back();
    if (open.object) {
      if (open.field == open.fields_end) {
        stack.pop_back();
        continue;
      }
      const dom::key_value_pair member = *open.field;
      ++open.field;
      ++values;
      // A repeated member replaces the earlier one, as with Json::parse.
      Json& slot = (*open.target)[std::string(member.key)];
      read_value(member.value, slot, stack);
    } else {
      if (open.item == open.items_end) {
        stack.pop_back();
        continue;
      }
      const dom::element item = *open.item;
      ++open.item;
      ++values;
      open.target->push_back(nullptr);
      read_value(item, open.target->back(), stack);
    }
  }
  return root;
}

}  // namespace

std::optional<Json> read_json_object(std::string_view text, std::size_t max_nesting) {
  // An empty text is no object; its view may hold no buffer at all (a page
  // posted something other than a text), which simdjson must not copy from.
  if (text.empty()) return std::nullopt;
  if (has_negative_zero(text)) return std::nullopt;
  // Kept from one message to the next: its buffers, already in memory, spare
  // each message the page faults of fresh ones. Large ones are given back.
  thread_local dom::parser parser;
  struct GiveBack {
    dom::parser& parser;
    std::optional<std::size_t> values;  // set once the text is read
    ~GiveBack() {
      const bool keep = values ? parser.capacity() <= kKeptCapacity && *values <= kKeptValues
                               : parser.capacity() <= kKeptAfterFault;
      if (!keep) parser = dom::parser();
    }
  } give_back{parser, std::nullopt};
  // simdjson counts levels a little differently; read_root counts exactly.
  if (parser.max_depth() != max_nesting + 1 &&
      parser.allocate(text.size(), max_nesting + 1) != simdjson::SUCCESS)
    return std::nullopt;
  dom::element root;
  dom::object object;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS ||
      root.get_object().get(object) != simdjson::SUCCESS)
    return std::nullopt;
  std::size_t values = 0;
  auto read = read_root(object, max_nesting, values);
  if (read) give_back.values = values;
  return read;
}

}  // namespace korvel::bridge
