#include "facilities/app/app_facility.hpp"

namespace korvel::facilities {

AppFacility::AppFacility(const settings::AppSettings& settings, std::string runtime_version)
    : name_(settings.product_name),
      version_(settings::to_string(settings.version)),
      identifier_(settings.identifier),
      runtime_version_(std::move(runtime_version)) {}

bool AppFacility::handle(std::string_view command, const Call& /*call*/, const Resolver& resolver,
                         const std::vector<CommandGrant>& /*grants*/) {
  if (command == "name") {
    resolver.resolve(name_);
  } else if (command == "version") {
    resolver.resolve(version_);
  } else if (command == "identifier") {
    resolver.resolve(identifier_);
  } else if (command == "runtime_version") {
    resolver.resolve(runtime_version_);
  } else if (command == "supports_multiple_windows") {
    resolver.resolve(true);
  } else if (command == "bundle_type") {
    // Only a build installed from a package has a bundle type.
    resolver.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

}  // namespace korvel::facilities
