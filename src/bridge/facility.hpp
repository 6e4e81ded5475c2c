#pragma once
// A named group of page commands with its own handler.

#include <string>
#include <string_view>
#include <vector>

#include "bridge/command.hpp"
#include "bridge/permissions.hpp"

namespace korvel::bridge {

class Facility {
 public:
  virtual ~Facility() = default;

  // The prefix in "plugin:<prefix>|<command>".
  virtual std::string_view prefix() const = 0;

  // Scripts this facility installs into every page, after the bridge's own.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // Takes the call and answers it through `resolver` (now or later, from any
  // thread) and returns true; returns false, without answering, when the
  // facility has no command of that short name.
  virtual bool handle(std::string_view command, const Call& call, const Resolver& resolver,
                      const std::vector<CommandGrant>& grants) = 0;
};

}  // namespace korvel::bridge
