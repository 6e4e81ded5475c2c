#pragma once
// The facilities pages call, as the program registers them.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "bridge/page_loads.hpp"
#include "facilities/command_facility.hpp"
#include "facilities/event/event_facility.hpp"
#include "platform/application.hpp"
#include "platform/directories.hpp"
#include "platform/launcher.hpp"
#include "platform/notification_hand_over.hpp"
#include "settings/settings.hpp"
#include "support/task_pool.hpp"

namespace korvel::app {

// What the facilities are built on; all of it outlives them.
struct FacilityParts {
  const settings::AppSettings& settings;
  platform::Application& app;
  bridge::PageLoads& loads;
  platform::Directories& directories;
  platform::NotificationHandOver& notifications;  // every notification goes this way
  platform::Launcher& launcher;
  support::TaskPool& pool;
  std::string runtime_version;  // the web engine's
};

struct ProgramFacilities {
  // In the order of registration: the toolkit's built-in ones first, then
  // the program's services.
  std::vector<std::unique_ptr<facilities::CommandFacility>> all;
  facilities::EventFacility* events = nullptr;  // one of `all`
};

std::expected<ProgramFacilities, std::string> make_program_facilities(const FacilityParts& parts);

}  // namespace korvel::app
