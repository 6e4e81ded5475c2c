// The directories by the XDG base-directory and user-directory rules.
#include "platform/gtk/xdg_directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/posix_path.hpp"

namespace korvel::gtk {
namespace {

namespace posix_path = support::posix_path;

// A variable set to an empty string counts as unset, so every caller takes its fallback for both.
// The map's transparent comparator lets `find` take the string_view without building a string.
std::optional<std::string> variable(const XdgEnvironment& env, std::string_view name) {
  auto it = env.variables.find(name);
  if (it == env.variables.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// An XDG base directory: the variable when it holds an absolute path (the
// rules say a relative one is to be ignored), else `fallback` under home.
std::optional<std::string> xdg_home(const XdgEnvironment& env, std::string_view name,
                                    std::string_view fallback) {
  if (auto value = variable(env, name); value && posix_path::is_absolute(*value))
    return posix_path::normalize(*value);
  auto home = variable(env, "HOME");
  // Without an absolute HOME there is nothing to put the fallback under, so the answer is nullopt
  // rather than a path relative to the working directory.
  if (!home || !posix_path::is_absolute(*home)) return std::nullopt;
  return posix_path::join({*home, std::string(fallback)});
}

// Parses the whole user-dirs text on each call. A missing HOME is passed on as an empty string,
// which makes the parser drop the "$HOME" entries but keep the absolute ones.
std::optional<std::string> user_dir(const XdgEnvironment& env, std::string_view key) {
  auto home = variable(env, "HOME");
  if (!env.user_dirs) return std::nullopt;
  auto dirs = parse_user_dirs(*env.user_dirs, home.value_or(""));
  auto it = dirs.find(std::string(key));
  if (it == dirs.end()) return std::nullopt;
  return it->second;
}

// Passes a missing base through as nullopt, so locate_xdg can chain it onto a lookup that may
// fail.
std::optional<std::string> under(std::optional<std::string> base, std::string_view rest) {
  if (!base) return std::nullopt;
  return posix_path::join({*base, std::string(rest)});
}

}  // namespace

// Works line by line and skips a line it cannot use without giving up on the rest. With home
// "/home/u", the line XDG_MUSIC_DIR="$HOME/Music" gives the key XDG_MUSIC_DIR and the path
// /home/u/Music.
std::map<std::string, std::string> parse_user_dirs(std::string_view text, std::string_view home) {
  std::map<std::string, std::string> out;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::size_t eq = line.find('=', first);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(first, eq - first);
    // Cuts blanks before the equals sign. For a key of nothing but blanks, npos + 1 wraps to 0 and
    // the whole key is erased, so the prefix test below rejects it.
    key.erase(key.find_last_not_of(" \t") + 1);
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR")) continue;
    // The value is one shell word in double quotes, backslash escapes allowed.
    std::size_t i = line.find_first_not_of(" \t", eq + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    std::string value;
    bool closed = false;
    // Starts after the opening quote and stops at the first unescaped one; whatever follows that
    // on the line is ignored.
    for (++i; i < line.size(); ++i) {
      // The escaped character is taken literally, so \" does not end the value. A backslash that
      // ends the line has nothing to escape and is kept as it is, but the value is then unclosed
      // and the line dropped.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    // The slash is part of the test so that a longer name such as "$HOMEDIR/x" is not taken for
    // HOME.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (home.empty()) continue;
      // "$HOME" is 5 characters long, so substr(5) keeps the rest from its slash on, or nothing
      // when the value is "$HOME" alone.
      value = std::string(home) + value.substr(5);
    } else if (!posix_path::is_absolute(value)) {
      continue;
    }
    // When a key is repeated, the last usable line wins.
    out[key] = posix_path::normalize(value);
  }
  return out;
}

std::optional<std::string> locate_xdg(BaseDirectory directory, const XdgEnvironment& env,
                                      std::string_view identifier) {
  using enum BaseDirectory;
  const std::string id(identifier);
  switch (directory) {
    case Home: {
      auto home = variable(env, "HOME");
      if (home && posix_path::is_absolute(*home)) return posix_path::normalize(*home);
      return std::nullopt;
    }
    case Cache: return xdg_home(env, "XDG_CACHE_HOME", ".cache");
    case Config: return xdg_home(env, "XDG_CONFIG_HOME", ".config");
    case Data:
    case LocalData: return xdg_home(env, "XDG_DATA_HOME", ".local/share");
    case Executable: return xdg_home(env, "XDG_BIN_HOME", ".local/bin");
    case Font: return under(xdg_home(env, "XDG_DATA_HOME", ".local/share"), "fonts");
    case AppConfig: return under(xdg_home(env, "XDG_CONFIG_HOME", ".config"), id);
    case AppData:
    case AppLocalData: return under(xdg_home(env, "XDG_DATA_HOME", ".local/share"), id);
    case AppCache: return under(xdg_home(env, "XDG_CACHE_HOME", ".cache"), id);
    // Logs are state the program keeps between runs, not data to carry along.
    case AppLog: return under(xdg_home(env, "XDG_STATE_HOME", ".local/state"), id + "/logs");
    // There is no fallback here: without an absolute XDG_RUNTIME_DIR the caller gets nullopt.
    case Runtime: {
      auto value = variable(env, "XDG_RUNTIME_DIR");
      if (value && posix_path::is_absolute(*value)) return posix_path::normalize(*value);
      return std::nullopt;
    }
    case Temp: {
      auto value = variable(env, "TMPDIR");
      if (value && posix_path::is_absolute(*value)) return posix_path::normalize(*value);
      return std::string("/tmp");
    }
    case Resource:
      if (env.executable && posix_path::is_absolute(*env.executable))
        return posix_path::parent(*env.executable);
      return std::nullopt;
    // The one user directory with a fallback; the ones below give nullopt when user-dirs.dirs is
    // missing or has no usable entry.
    case Desktop: {
      if (auto dir = user_dir(env, "XDG_DESKTOP_DIR")) return dir;
      return under(variable(env, "HOME"), "Desktop");
    }
    case Audio: return user_dir(env, "XDG_MUSIC_DIR");
    case Document: return user_dir(env, "XDG_DOCUMENTS_DIR");
    case Download: return user_dir(env, "XDG_DOWNLOAD_DIR");
    case Picture: return user_dir(env, "XDG_PICTURES_DIR");
    case Public: return user_dir(env, "XDG_PUBLICSHARE_DIR");
    case Video: return user_dir(env, "XDG_VIDEOS_DIR");
    case Template: return user_dir(env, "XDG_TEMPLATES_DIR");
  }
  return std::nullopt;
}

std::vector<std::string> xdg_data_dirs(const XdgEnvironment& env) {
  std::vector<std::string> dirs;
  if (auto home = xdg_home(env, "XDG_DATA_HOME", ".local/share")) dirs.push_back(*home);
  const std::string listed = variable(env, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  // `rest` is a view into `listed`, which therefore has to outlive the loop.
  std::string_view rest = listed;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // After the last colon `colon` is npos, and substr then takes all that is left. "/a:b:/c" is
    // cut into "/a", "b" and "/c", of which the relative "b" is skipped.
    const auto entry = rest.substr(0, colon);
    if (posix_path::is_absolute(entry)) dirs.push_back(posix_path::normalize(entry));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
  }
  return dirs;
}

XdgEnvironment XdgEnvironment::from_variables() {
  XdgEnvironment env;
  for (const char* name :
       {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
        "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env.variables[name] = value;
  }
  // Also true for a HOME that is set but empty, which is then replaced.
  if (!variable(env, "HOME")) {
    // No HOME in the environment: the password database's entry.
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` null when the user has no entry, so both are checked. The
    // directory points into `buffer` and is copied into the map before that goes out of scope.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
      env.variables["HOME"] = found->pw_dir;
  }
  return env;
}

XdgEnvironment XdgEnvironment::current() {
  // Has to come first: finding user-dirs.dirs needs the configuration home, which may in turn rest
  // on HOME.
  XdgEnvironment env = from_variables();
  if (auto config = xdg_home(env, "XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config + "/user-dirs.dirs");
    // If the file cannot be opened, `user_dirs` stays nullopt and user_dir finds nothing.
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      env.user_dirs = text.str();
    }
  }
  std::error_code error;
#ifdef __linux__
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // On failure `executable` stays unset, and locate_xdg then has no Resource directory to give.
  if (!error) env.executable = exe.string();
#endif
  // The error_code overload reports failure instead of throwing, for instance when the working
  // directory has been deleted. It clears `error` on success, so a failed read_symlink above does
  // not count here.
  auto cwd = std::filesystem::current_path(error);
  env.cwd = error ? "/" : cwd.string();
  return env;
}

}  // namespace korvel::gtk
