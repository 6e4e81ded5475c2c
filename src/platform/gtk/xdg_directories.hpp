#pragma once
// The directories as the XDG base-directory and user-directory rules place
// them, worked out from a snapshot of the process. Nothing here touches the
// file system beyond reading user-dirs.dirs.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directories.hpp"

namespace korvel::gtk {

using platform::BaseDirectory;

struct XdgEnvironment {
  std::map<std::string, std::string, std::less<>> variables;
  std::optional<std::string> user_dirs;  // the text of user-dirs.dirs, when readable
  std::optional<std::string> executable;  // the running program's absolute path
  std::string cwd;

  // The process's environment (HOME from the password database when unset),
  // its user-dirs.dirs, executable and working directory.
  static XdgEnvironment current();
  // What the base directories are read from, and no more: the XDG and HOME
  // variables (HOME from the password database when unset).
  static XdgEnvironment from_variables();
};

// The XDG_*_DIR entries of a user-dirs.dirs text, "$HOME" expanded; entries
// that are neither "$HOME/..." nor absolute are left out.
std::map<std::string, std::string> parse_user_dirs(std::string_view text, std::string_view home);

std::optional<std::string> locate_xdg(BaseDirectory directory, const XdgEnvironment& env,
                                      std::string_view identifier);

// The XDG data directories, most important first: the data home
// (XDG_DATA_HOME, else ~/.local/share), then XDG_DATA_DIRS (else
// /usr/local/share and /usr/share). Relative entries are ignored, as the
// base-directory rules require.
std::vector<std::string> xdg_data_dirs(const XdgEnvironment& env);

class XdgDirectories final : public platform::Directories {
 public:
  using Source = std::function<XdgEnvironment()>;
  explicit XdgDirectories(Source source = &XdgEnvironment::current) : source_(std::move(source)) {}

  std::optional<std::string> locate(BaseDirectory directory,
                                    std::string_view identifier) const override {
    return locate_xdg(directory, source_(), identifier);
  }
  std::string working_directory() const override { return source_().cwd; }

 private:
  Source source_;
};

}  // namespace korvel::gtk
