#pragma once
// The app facility: what the program is and what it runs on.

#include <string>

#include "facilities/command_facility.hpp"
#include "settings/settings.hpp"

namespace korvel::facilities {

class AppFacility final : public CommandFacility {
 public:
  // `runtime_version` is the web engine's version text, from the backend.
  AppFacility(const settings::AppSettings& settings, std::string runtime_version);
};

}  // namespace korvel::facilities
