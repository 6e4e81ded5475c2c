#pragma once
// The directories as macOS places them, worked out from the home directory
// and what the system's folder lookups answered. Nothing here touches the
// file system.

#include <optional>
#include <string>
#include <string_view>

#include "platform/directories.hpp"

namespace korvel::cocoa {

// The user domain's standard folders as the system reported them; nullopt
// where a lookup found none. Library-based ones fall back to ~/Library.
struct MacFolders {
  std::optional<std::string> home;
  std::optional<std::string> library;
  std::optional<std::string> application_support;
  std::optional<std::string> caches;
  std::optional<std::string> desktop;
  std::optional<std::string> documents;
  std::optional<std::string> downloads;
  std::optional<std::string> movies;
  std::optional<std::string> music;
  std::optional<std::string> pictures;
  std::optional<std::string> public_folder;
  std::optional<std::string> temporary;  // ends in "/" as the system gives it, or not
  std::optional<std::string> resources;  // the bundle's, or the executable's directory
};

std::optional<std::string> locate_macos(platform::BaseDirectory directory,
                                        const MacFolders& folders, std::string_view identifier);

}  // namespace korvel::cocoa
