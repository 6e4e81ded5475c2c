/*
 * Answers questions about the program with values fixed at construction, so no command looks at
 * its request.
 */
#include "facilities/app/app_facility.hpp"

namespace korvel::facilities {
namespace {

// The function owns the answer and returns a copy each time, so it can be called repeatedly and
// does not depend on the settings staying alive.
Command::Now value(Json answer) {
  return [answer = std::move(answer)](const Request&) -> Outcome { return answer; };
}

}  // namespace

AppFacility::AppFacility(const settings::AppSettings& settings, std::string runtime_version)
    : CommandFacility("app") {
  set_commands({
      Command::now("name", value(settings.product_name)),
      Command::now("version", value(settings::to_string(settings.version))),
      Command::now("identifier", value(settings.identifier)),
      Command::now("runtime_version", value(std::move(runtime_version))),
      Command::now("supports_multiple_windows", value(true)),
      // Only a build installed from a package has a bundle type.
      Command::now("bundle_type", value(nullptr)),
  });
}

}  // namespace korvel::facilities
