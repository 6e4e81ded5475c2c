/*
 * Resolves each directory from the system's folder lookups, falling back step by step to the home
 * folder. An answer must be absolute to count; the Library-based folders then go from their own
 * lookup to the Library lookup and last to Library under home. A missing base passes through the
 * helpers as nullopt, so no path is ever built on nothing. Only strings are worked on.
 */
#include "platform/cocoa/mac_directories.hpp"

#include "support/posix_path.hpp"

namespace korvel::cocoa {
namespace {

namespace posix_path = support::posix_path;

// Only absolute answers count: a relative one would move with the working
// directory.
std::optional<std::string> absolute(const std::optional<std::string>& path) {
  if (!path || !posix_path::is_absolute(*path)) return std::nullopt;
  return posix_path::normalize(*path);
}

// Carries a missing base through, so calls can be nested without checks between them.
std::optional<std::string> under(std::optional<std::string> base, std::string_view rest) {
  if (!base) return std::nullopt;
  return posix_path::join({*base, std::string(rest)});
}

std::optional<std::string> library(const MacFolders& f) {
  if (auto found = absolute(f.library)) return found;
  return under(absolute(f.home), "Library");
}

// With neither caches nor library looked up and home at "/Users/ann", the name "Caches" gives
// "/Users/ann/Library/Caches".
std::optional<std::string> library_folder(const std::optional<std::string>& looked_up,
                                          const MacFolders& f, std::string_view name) {
  if (auto found = absolute(looked_up)) return found;
  return under(library(f), name);
}

}  // namespace

std::optional<std::string> locate_macos(platform::BaseDirectory directory, const MacFolders& f,
                                        std::string_view identifier) {
  using enum platform::BaseDirectory;
  const std::string id(identifier);
  switch (directory) {
    case Home: return absolute(f.home);
    case Config:
    case Data:
    case LocalData: return library_folder(f.application_support, f, "Application Support");
    case Cache: return library_folder(f.caches, f, "Caches");
    // Preferences and Logs have no lookup of their own in MacFolders, so they start from Library.
    case AppConfig: return under(library(f), "Preferences/" + id);
    case AppData:
    case AppLocalData:
      return under(library_folder(f.application_support, f, "Application Support"), id);
    case AppCache: return under(library_folder(f.caches, f, "Caches"), id);
    case AppLog: return under(library(f), "Logs/" + id);
    case Font: return under(library(f), "Fonts");
    case Desktop: return absolute(f.desktop);
    case Document: return absolute(f.documents);
    case Download: return absolute(f.downloads);
    case Video: return absolute(f.movies);
    case Audio: return absolute(f.music);
    case Picture: return absolute(f.pictures);
    case Public: return absolute(f.public_folder);
    case Temp: return absolute(f.temporary);
    case Resource: return absolute(f.resources);
    // macOS has no per-user folders for these.
    case Executable:
    case Runtime:
    case Template: return std::nullopt;
  }
  // Reached only by a value that is no enumerator; without a default label, compilers can still
  // warn of a missing case.
  return std::nullopt;
}

}  // namespace korvel::cocoa
