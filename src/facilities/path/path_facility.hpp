#pragma once
// The path facility: POSIX path arithmetic for pages, and the user's
// directories as the desktop places them.

#include <expected>
#include <string>
#include <string_view>

#include "facilities/command_facility.hpp"
#include "platform/directories.hpp"

namespace korvel::facilities {

using platform::BaseDirectory;
using platform::kFirstBaseDirectory;
using platform::kLastBaseDirectory;
// The name in texts ("Audio"), by the number pages use.
std::string_view base_directory_name(BaseDirectory directory);

// The directory's absolute path, or a text saying why there is none.
std::expected<std::string, std::string> resolve_base_directory(
    BaseDirectory directory, const platform::Directories& directories, std::string_view identifier);

class PathFacility final : public CommandFacility {
 public:
  // `identifier` names the program's own directories ("com.korvel.desktop").
  PathFacility(std::string identifier, const platform::Directories& directories);

 private:
  Outcome directory(const Request& request) const;

  std::string identifier_;
  const platform::Directories& directories_;
};

}  // namespace korvel::facilities
