#pragma once
// What every facility is built from: a table of commands over the bridge's
// call, answer and argument types.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/facility.hpp"
#include "bridge/page_loads.hpp"

namespace korvel::facilities {

using bridge::Answer;
using bridge::Body;
using bridge::Bytes;
using bridge::Call;
using bridge::Facility;
using bridge::invalid_args_text;
using bridge::Json;
using bridge::json_type_name;
using bridge::PageLoads;
using bridge::read_arg;
using bridge::read_optional_arg;
using bridge::Resolver;
namespace detail = bridge::detail;

// One call as a command sees it: the call and the command's own name, which
// the argument texts quote.
struct Request {
  const Call& call;
  std::string_view command;

  const Json& args() const { return call.args(); }
  template <typename T>
  std::expected<T, std::string> arg(std::string_view key) const {
    return read_arg<T>(call.args(), key, command);
  }
  template <typename T>
  std::expected<std::optional<T>, std::string> optional_arg(std::string_view key) const {
    return read_optional_arg<T>(call.args(), key, command);
  }
};

// A value for the page, or the error text it gets.
using Outcome = std::expected<Json, std::string>;

struct Command {
  // Answered with what it returns.
  using Now = std::function<Outcome(const Request&)>;
  // Answers through the resolver, possibly later and from another thread.
  using Later = std::function<void(const Request&, const Resolver&)>;

  static Command now(std::string_view name, Now run) { return {name, std::move(run)}; }
  static Command later(std::string_view name, Later run) { return {name, std::move(run)}; }

  std::string_view name;
  std::variant<Now, Later> run;
};

// A facility whose commands are a table fixed at construction.
class CommandFacility : public Facility {
 public:
  std::string_view prefix() const final { return prefix_; }
  std::vector<std::string> page_scripts() const final { return scripts_; }
  void handle(std::string_view command, const Call& call, const Resolver& resolver) final;

  // The commands' names, in table order.
  std::vector<std::string_view> command_names() const;

 protected:
  CommandFacility(std::string_view prefix, std::vector<std::string> page_scripts = {});
  // Called once, from the derived constructor (the commands capture it).
  void set_commands(std::vector<Command> commands);

 private:
  std::string_view prefix_;
  std::vector<std::string> scripts_;
  std::vector<Command> commands_;
};

}  // namespace korvel::facilities
