#include "bridge/call_message.hpp"

#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "bridge/json_reader.hpp"
#include "support/base64.hpp"

namespace korvel::bridge {
namespace {

std::string malformed(std::string_view what) { return "malformed call: " + std::string(what); }

bool is_u32(const Json& value) {
  return value.is_number_unsigned() &&
         value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

// Reads "error" and the invoke key from the top level of a message too large
// to parse in full. The page script writes them before the payload, so a
// prefix suffices.
class HeaderReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::uint32_t> error;
  std::optional<std::string> invoke_key;

  bool null() override { return value_seen(); }
  bool boolean(bool) override { return value_seen(); }
  bool number_integer(number_integer_t) override { return value_seen(); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && member_ == "error" && value <= std::numeric_limits<std::uint32_t>::max())
      error = static_cast<std::uint32_t>(value);
    return value_seen();
  }
  bool number_float(number_float_t, const string_t&) override { return value_seen(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && member_ == kInvokeKeyMember) invoke_key = value;
    return value_seen();
  }
  bool binary(binary_t&) override { return value_seen(); }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t& name) override {
    if (depth_ == 1) member_ = name;
    return !(depth_ == 1 && name == "payload");
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  bool value_seen() { return true; }
  int depth_ = 0;
  std::string member_;
};

void read_header(std::string_view text, MalformedCall& bad) {
  HeaderReader header;
  try {
    Json::sax_parse(text, &header, Json::input_format_t::json, false);
  } catch (const Json::exception&) {
    // What was read before the fault still counts.
  }
  bad.error = header.error;
  bad.key = header.invoke_key;
}

}  // namespace

std::size_t json_nesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

namespace {

// The transport posts a call as its JSON text, or as [JSON text, base64
// text] when it carries raw bytes: array buffers do not survive the
// engines' message serialization. Anything else reads as empty text.
struct Posted {
  std::string_view json;
  std::optional<Bytes> body;
};

Posted read_posted(const platform::PageMessage& message) {
  if (const auto* text = std::get_if<std::string>(&message.posted)) return {*text, std::nullopt};
  if (const auto* items = std::get_if<std::vector<platform::PageMessage::Item>>(&message.posted);
      items && items->size() >= 2 && (*items)[0] && (*items)[1])
    return {*(*items)[0], support::base64_decode(*(*items)[1])};
  return {};
}

}  // namespace

std::expected<Call, MalformedCall> read_call_message(const platform::PageMessage& message) {
  Posted posted = read_posted(message);
  const std::string_view text = posted.json;
  MalformedCall bad;
  auto fail = [&](std::string why) {
    bad.text = std::move(why);
    return std::unexpected(std::move(bad));
  };

  // The page script writes "error" and the key before the payload, so a
  // prefix is enough to know where to answer.
  const std::string_view prefix = text.substr(0, 64 * 1024);
  if (text.size() > kMaxMessageText) {
    read_header(prefix, bad);
    return fail(malformed("the message is " + std::to_string(text.size()) +
                          " bytes, more than the limit of " + std::to_string(kMaxMessageText) +
                          " bytes"));
  }
  // The fast reader takes what Json::parse would read the same way; the rest,
  // faults above all, goes the slow way, which words what is wrong.
  Json root;
  if (auto read = read_json_object(text, kMaxNesting)) {
    root = std::move(*read);
  } else {
    if (json_nesting(text, kMaxNesting) > kMaxNesting) {
      read_header(prefix, bad);
      return fail(malformed("nested deeper than " + std::to_string(kMaxNesting) + " levels"));
    }
    try {
      root = Json::parse(text);
    } catch (const Json::exception& e) {
      // A fault in the payload still leaves the header readable.
      read_header(prefix, bad);
      if (const auto* parse = dynamic_cast<const Json::parse_error*>(&e))
        return fail(malformed("not JSON (at byte " + std::to_string(parse->byte) + ")"));
      if (dynamic_cast<const Json::out_of_range*>(&e))
        return fail(malformed("not JSON (a number out of range)"));
      return fail(malformed("not JSON"));
    }
    if (!root.is_object()) return fail(malformed("the message is not a JSON object"));
  }

  // A fault from here on is answered where the message says where: its
  // error callback and invoke key, read only then, as most calls have none.
  auto fail_read = [&](std::string why) {
    if (auto it = root.find("error"); it != root.end() && is_u32(*it))
      bad.error = it->get<std::uint32_t>();
    if (auto it = root.find(kInvokeKeyMember); it != root.end() && it->is_string())
      bad.key = it->get<std::string>();
    return fail(std::move(why));
  };
  auto missing = [&](std::string_view field) {
    return fail_read(malformed("missing field `" + std::string(field) + "`"));
  };
  auto wrong_type = [&](std::string_view field, std::string_view expected) {
    return fail_read(
        malformed("field `" + std::string(field) + "` must be " + std::string(expected)));
  };
  constexpr std::string_view kU32 = "an unsigned 32-bit integer";

  Call call;
  auto cmd = root.find("cmd");
  if (cmd == root.end()) return missing("cmd");
  if (!cmd->is_string()) return wrong_type("cmd", "a string");

  auto callback = root.find("callback");
  if (callback == root.end()) return missing("callback");
  if (!is_u32(*callback)) return wrong_type("callback", kU32);
  call.callback = callback->get<std::uint32_t>();

  auto error = root.find("error");
  if (error == root.end()) return missing("error");
  if (!is_u32(*error)) return wrong_type("error", kU32);
  call.error = error->get<std::uint32_t>();

  auto key = root.find(kInvokeKeyMember);
  if (key == root.end()) return missing(kInvokeKeyMember);
  if (!key->is_string()) return wrong_type(kInvokeKeyMember, "a string");

  if (auto options = root.find("options"); options != root.end() && !options->is_null()) {
    if (!options->is_object()) return wrong_type("options", "an object");
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return wrong_type("options.headers", "an object of strings");
      for (auto& [name, value] : headers->items()) {
        if (!value.is_string()) return wrong_type("options.headers", "an object of strings");
        call.headers.emplace(name, value.get<std::string>());
      }
    }
  }

  auto payload = root.find("payload");
  if (posted.body) {
    if (payload != root.end()) return fail_read(malformed("a raw call carries no field `payload`"));
    call.body = std::move(*posted.body);
  } else {
    if (payload == root.end()) return missing("payload");
    call.body = std::move(*payload);
  }
  // Read: the texts are taken from the message rather than copied.
  call.command = std::move(cmd->get_ref<std::string&>());
  call.key = std::move(key->get_ref<std::string&>());

  call.label = message.label;
  return call;
}

}  // namespace korvel::bridge
