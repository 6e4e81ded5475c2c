#pragma once
// What a page call is on the native side, how it is answered, and the
// bridge's fixed texts.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Body = std::variant<Json, Bytes>;

// One call from a page, as it reaches dispatch.
struct Call {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string url;  // the calling page's address, as the web view reports it
  Body body = Json::object();
  std::map<std::string, std::string> headers;
  std::string key;
  // The calling window's label; its one web view goes by the same label.
  std::string label;
  // The page load of the web view that made the call; answers and channel
  // messages go to this load only.
  std::uint64_t load = 0;

  // The JSON arguments object; an empty object for a raw-bytes body.
  const Json& args() const;
};

using Answer = std::expected<Body, Json>;

// Answers one call, at most once, from any thread.
class Resolver {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Resolver(Sink sink);

  void resolve(Json value) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(std::string text) const;
  void reject_value(Json value) const;
  void answer(Answer answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The bridge's texts.
std::string not_allowed_text(std::string_view full_command);
std::string not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
std::string missing_key_text(std::string_view command, std::string_view key);

// Reads the member `key` of a call's arguments as T, with the bridge's
// argument texts as the error. `command` is the short command name.
template <typename T>
std::expected<T, std::string> read_arg(const Json& args, std::string_view key,
                                       std::string_view command);
// Like read_arg, but an absent member (or null) gives nullopt.
template <typename T>
std::expected<std::optional<T>, std::string> read_optional_arg(const Json& args,
                                                               std::string_view key,
                                                               std::string_view command);

// A member `field` of the object argument `key`, as T; the texts name the
// argument and the field. An absent (or null) member is an error for
// read_field, nullopt for read_optional_field.
template <typename T>
std::expected<T, std::string> read_field(const Json& object, std::string_view field,
                                         std::string_view key, std::string_view command);
template <typename T>
std::expected<std::optional<T>, std::string> read_optional_field(const Json& object,
                                                                 std::string_view field,
                                                                 std::string_view key,
                                                                 std::string_view command);

// The JSON type name a reader reports for a value.
std::string json_type_name(const Json& value);

}  // namespace korvel::bridge

#include "bridge/command_args.inl"
