#include "app/program_facilities.hpp"

#include <utility>

#include "facilities/app/app_facility.hpp"
#include "facilities/link_opener/link_opener_facility.hpp"
#include "facilities/notification/notification_facility.hpp"
#include "facilities/path/path_facility.hpp"
#include "facilities/webview/webview_facility.hpp"
#include "facilities/window/window_facility.hpp"

namespace korvel::app {

std::expected<ProgramFacilities, std::string> make_program_facilities(const FacilityParts& parts) {
  const settings::AppSettings& s = parts.settings;
  ProgramFacilities made;
  made.all.push_back(std::make_unique<facilities::PathFacility>(s.identifier, parts.directories));
  auto events = std::make_unique<facilities::EventFacility>(parts.loads);
  made.events = events.get();
  made.all.push_back(std::move(events));
  made.all.push_back(std::make_unique<facilities::WindowFacility>(parts.app));
  made.all.push_back(std::make_unique<facilities::WebviewFacility>(parts.app, s.service_url));
  made.all.push_back(std::make_unique<facilities::AppFacility>(s, parts.runtime_version));
  made.all.push_back(std::make_unique<facilities::NotificationFacility>(s, parts.notifications));
  auto links = facilities::LinkOpenerFacility::create(parts.launcher, parts.pool);
  if (!links) return std::unexpected(links.error());
  made.all.push_back(std::move(*links));
  return made;
}

}  // namespace korvel::app
