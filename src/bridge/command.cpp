/*
 * Holds the shared side of a page call: its arguments, its answer and the fixed error texts. The
 * resolve and reject methods wrap their value as an Answer and pass it to answer(), which hands it
 * to the sink. Copies of a Resolver share one State, so an answer through one copy settles them
 * all.
 */
#include "bridge/command.hpp"

#include <atomic>

namespace korvel::bridge {

const Json& Call::args() const {
  // Static because args() returns a reference, which must stay valid after the return when the
  // body is Bytes.
  static const Json empty = Json::object();
  if (const auto* json = std::get_if<Json>(&body)) return *json;
  return empty;
}

struct Resolver::State {
  Sink sink;
  std::atomic<bool> done{false};
};

Resolver::Resolver(Sink sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Resolver::answer(Answer a) const {
  // The exchange lets one caller through even when threads race; later answers are dropped
  // silently. The flag is set before the sink runs, so answered() may be true while the sink is
  // still working.
  if (state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(a));
}
void Resolver::resolve(Json value) const { answer(Body(std::move(value))); }
void Resolver::resolve_bytes(Bytes bytes) const { answer(Body(std::move(bytes))); }
void Resolver::reject(std::string text) const { answer(std::unexpected(Json(std::move(text)))); }
void Resolver::reject_value(Json value) const { answer(std::unexpected(std::move(value))); }
bool Resolver::answered() const { return state_->done.load(); }

std::string not_allowed_text(std::string_view full_command) {
  return "Command " + std::string(full_command) + " not allowed by ACL";
}
std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // dump() supplies the quotes and escapes, so the text ab is reported as string "ab".
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace korvel::bridge
