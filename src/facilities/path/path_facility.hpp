#pragma once
// The path facility: POSIX path arithmetic for pages, and the user's
// directories as the XDG base-directory and user-directory rules place them.
// Nothing here touches the file system beyond reading user-dirs.dirs.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/command_facility.hpp"

namespace korvel::facilities {

namespace posix_path {

bool is_absolute(std::string_view path);
// Lexical: drops "." and empty components, folds "dir/.." pairs and a ".."
// right after the root; an empty result is ".". No trailing "/".
std::string normalize(std::string_view path);
// The parts one after another, then normalized; empty parts are skipped.
std::string join(const std::vector<std::string>& parts);
// From `cwd`, each part in turn (an absolute part starts over), normalized.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
// The last component; nullopt for a path that ends in "..", is the root or is empty.
std::optional<std::string> file_name(std::string_view path);
// All but the last component; nullopt for the root and the empty path. A
// single relative component has the empty parent "".
std::optional<std::string> parent(std::string_view path);
// What follows the last "." of the file name, when the name does not start
// with that "." and something follows it.
std::optional<std::string> extension(std::string_view path);

}  // namespace posix_path

// The directory numbers pages pass to resolve_directory.
enum class BaseDirectory {
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video,
  Resource, Temp, AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable,
  Font, Home, Runtime, Template,
};
inline constexpr int kFirstBaseDirectory = 1;
inline constexpr int kLastBaseDirectory = 23;
std::string_view base_directory_name(BaseDirectory directory);

// What the directories are worked out from: a snapshot of the process.
struct PathEnvironment {
  std::map<std::string, std::string, std::less<>> variables;
  std::optional<std::string> user_dirs;  // the text of user-dirs.dirs, when readable
  std::optional<std::string> executable;  // the running program's absolute path
  std::string cwd;

  // The process's environment, its user-dirs.dirs, executable and working directory.
  static PathEnvironment current();
};

// The XDG_*_DIR entries of a user-dirs.dirs text, "$HOME" expanded; entries
// that are neither "$HOME/..." nor absolute are left out.
std::map<std::string, std::string> parse_user_dirs(std::string_view text, std::string_view home);

// The directory's absolute path, or a text saying why there is none.
std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               const PathEnvironment& env,
                                                               std::string_view identifier);

class PathFacility final : public CommandFacility {
 public:
  using EnvironmentSource = std::function<PathEnvironment()>;

  // `identifier` names the program's own directories ("com.korvel.desktop").
  explicit PathFacility(std::string identifier,
                        EnvironmentSource environment = &PathEnvironment::current);

 private:
  Outcome directory(const Request& request) const;

  std::string identifier_;
  EnvironmentSource environment_;
};

}  // namespace korvel::facilities
