#pragma once
// A named group of page commands with its own handler.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"

namespace korvel::bridge {

class Facility {
 public:
  virtual ~Facility() = default;

  // The prefix in "plugin:<prefix>|<command>".
  virtual std::string_view prefix() const = 0;

  // Scripts this facility installs into every page, after the bridge's own.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // Answers the call through `resolver`, now or later and from any thread;
  // a command the facility lacks is answered with not_found_text().
  virtual void handle(std::string_view command, const Call& call, const Resolver& resolver) = 0;
};

}  // namespace korvel::bridge
