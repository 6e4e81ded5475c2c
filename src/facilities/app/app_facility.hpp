#pragma once
// The app facility: what the program is and what it runs on.

#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"
#include "settings/settings.hpp"

namespace korvel::facilities {

class AppFacility final : public Facility {
 public:
  // `runtime_version` is the web engine's version text, from the backend.
  AppFacility(const settings::AppSettings& settings, std::string runtime_version);

  std::string_view prefix() const override { return "app"; }
  bool handle(std::string_view command, const Call& call, const Resolver& resolver,
              const std::vector<CommandGrant>& grants) override;

 private:
  std::string name_;
  std::string version_;
  std::string identifier_;
  std::string runtime_version_;
};

}  // namespace korvel::facilities
