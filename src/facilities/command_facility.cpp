/*
 * Looks up a command by exact name in the facility's table, runs it and passes its result or error
 * to the resolver.
 */
#include "facilities/command_facility.hpp"

#include <algorithm>

namespace korvel::facilities {

// The prefix is kept as a view, so its text must outlive the facility.
CommandFacility::CommandFacility(std::string_view prefix, std::vector<std::string> page_scripts)
    : prefix_(prefix), scripts_(std::move(page_scripts)) {}

void CommandFacility::set_commands(std::vector<Command> commands) {
  commands_ = std::move(commands);
}

std::vector<std::string_view> CommandFacility::command_names() const {
  std::vector<std::string_view> names;
  for (const auto& command : commands_) names.push_back(command.name);
  return names;
}

void CommandFacility::handle(std::string_view command, const Call& call, const Resolver& resolver) {
  const auto it = std::ranges::find(commands_, command, &Command::name);
  if (it == commands_.end()) return resolver.reject(bridge::not_found_text(command));
  const Request request{call, it->name};
  // A later command answers by itself. The request is a local of this call, so the command must
  // copy what it needs before it returns.
  if (const auto* later = std::get_if<Command::Later>(&it->run)) return (*later)(request, resolver);
  auto outcome = std::get<Command::Now>(it->run)(request);
  if (outcome) {
    resolver.resolve(std::move(*outcome));
  } else {
    resolver.reject(std::move(outcome.error()));
  }
}

}  // namespace korvel::facilities
