#include "facilities/path/path_facility.hpp"

#include <embedded.hpp>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel::facilities {

namespace posix_path {
namespace {

// The components of a path, without empty ones and without ".".
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

std::string assemble(bool absolute, const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(part);  // above the start of a relative path: kept
    }  // above the root: the root
  }
  std::string out = assemble(absolute, kept, kept.size());
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string path(cwd);
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (is_absolute(part)) {
      path = part;
    } else {
      path += '/';
      path += part;
    }
  }
  return normalize(path);
}

std::optional<std::string> file_name(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> parent(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  return assemble(is_absolute(path), parts, parts.size() - 1);
}

std::optional<std::string> extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace posix_path

namespace {

constexpr std::array<std::string_view, kLastBaseDirectory> kDirectoryNames = {
    "Audio",    "Cache",   "Config",    "Data",         "LocalData",  "Document",
    "Download", "Picture", "Public",    "Video",        "Resource",   "Temp",
    "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog",     "Desktop",
    "Executable", "Font",  "Home",      "Runtime",      "Template",
};

std::optional<std::string> variable(const PathEnvironment& env, std::string_view name) {
  auto it = env.variables.find(name);
  if (it == env.variables.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

// An XDG base directory: the variable when it holds an absolute path (the
// rules say a relative one is to be ignored), else `fallback` under home.
std::optional<std::string> xdg_home(const PathEnvironment& env, std::string_view name,
                                    std::string_view fallback) {
  if (auto value = variable(env, name); value && posix_path::is_absolute(*value))
    return posix_path::normalize(*value);
  auto home = variable(env, "HOME");
  if (!home) return std::nullopt;
  return posix_path::join({*home, std::string(fallback)});
}

std::optional<std::string> user_dir(const PathEnvironment& env, std::string_view key) {
  auto home = variable(env, "HOME");
  if (!env.user_dirs) return std::nullopt;
  auto dirs = parse_user_dirs(*env.user_dirs, home.value_or(""));
  auto it = dirs.find(std::string(key));
  if (it == dirs.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> under(std::optional<std::string> base, std::string_view rest) {
  if (!base) return std::nullopt;
  return posix_path::join({*base, std::string(rest)});
}

std::optional<std::string> locate(BaseDirectory directory, const PathEnvironment& env,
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

// A command of one path argument, answered from it.
template <typename Run>
Command path_command(std::string_view name, Run run) {
  return Command::now(name, [run](const Request& request) -> Outcome {
    auto path = request.arg<std::string>("path");
    if (!path) return std::unexpected(std::move(path.error()));
    return run(*path, request);
  });
}

std::string no_parent_text(std::string_view path) {
  return "path `" + std::string(path) + "` has no parent";
}
std::string no_file_name_text(std::string_view path) {
  return "path `" + std::string(path) + "` has no file name";
}
std::string no_extension_text(std::string_view path) {
  return "path `" + std::string(path) + "` has no extension";
}

}  // namespace

std::string_view base_directory_name(BaseDirectory directory) {
  return kDirectoryNames.at(static_cast<std::size_t>(directory) - 1);
}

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
    key.erase(key.find_last_not_of(" \t") + 1);
    if (!key.starts_with("XDG_") || !key.ends_with("_DIR")) continue;
    // The value is one shell word in double quotes, backslash escapes allowed.
    std::size_t i = line.find_first_not_of(" \t", eq + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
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
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      if (home.empty()) continue;
      value = std::string(home) + value.substr(5);
    } else if (!posix_path::is_absolute(value)) {
      continue;
    }
    out[key] = posix_path::normalize(value);
  }
  return out;
}

PathEnvironment PathEnvironment::current() {
  PathEnvironment env;
  for (const char* name :
       {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
        "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) env.variables[name] = value;
  }
  if (!variable(env, "HOME")) {
    // No HOME in the environment: the password database's entry.
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
      env.variables["HOME"] = found->pw_dir;
  }
  if (auto config = xdg_home(env, "XDG_CONFIG_HOME", ".config")) {
    std::ifstream file(*config + "/user-dirs.dirs");
    if (file) {
      std::ostringstream text;
      text << file.rdbuf();
      env.user_dirs = text.str();
    }
  }
  std::error_code error;
#ifdef __linux__
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) env.executable = exe.string();
#endif
  auto cwd = std::filesystem::current_path(error);
  env.cwd = error ? "/" : cwd.string();
  return env;
}

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               const PathEnvironment& env,
                                                               std::string_view identifier) {
  if (auto path = locate(directory, env, identifier)) return *path;
  return std::unexpected("the " + std::string(base_directory_name(directory)) +
                         " directory is not defined on this system");
}

PathFacility::PathFacility(std::string identifier, EnvironmentSource environment)
    : CommandFacility("path", {std::string(korvel::embedded("path.js"))}),
      identifier_(std::move(identifier)),
      environment_(std::move(environment)) {
  set_commands({
      path_command("basename",
                   [](const std::string& path, const Request& request) -> Outcome {
                     auto ext = request.optional_arg<std::string>("ext");
                     if (!ext) return std::unexpected(std::move(ext.error()));
                     auto name = posix_path::file_name(path);
                     if (!name) return std::unexpected(no_file_name_text(path));
                     if (*ext && !(*ext)->empty()) {
                       // "conf" and ".conf" strip the same thing, so extname's answer fits.
                       const std::string suffix = (*ext)->front() == '.' ? **ext : "." + **ext;
                       if (name->size() > suffix.size() && name->ends_with(suffix))
                         name->resize(name->size() - suffix.size());
                     }
                     return *name;
                   }),
      path_command("dirname",
                   [](const std::string& path, const Request&) -> Outcome {
                     auto parent = posix_path::parent(path);
                     if (!parent) return std::unexpected(no_parent_text(path));
                     return *parent;
                   }),
      path_command("extname",
                   [](const std::string& path, const Request&) -> Outcome {
                     auto ext = posix_path::extension(path);
                     if (!ext) return std::unexpected(no_extension_text(path));
                     return *ext;
                   }),
      path_command("is_absolute",
                   [](const std::string& path, const Request&) -> Outcome {
                     return posix_path::is_absolute(path);
                   }),
      path_command("normalize",
                   [](const std::string& path, const Request&) -> Outcome {
                     return posix_path::normalize(path);
                   }),
      Command::now("join",
                   [](const Request& request) -> Outcome {
                     auto paths = request.arg<std::vector<std::string>>("paths");
                     if (!paths) return std::unexpected(std::move(paths.error()));
                     return posix_path::join(*paths);
                   }),
      Command::now("resolve",
                   [this](const Request& request) -> Outcome {
                     auto paths = request.arg<std::vector<std::string>>("paths");
                     if (!paths) return std::unexpected(std::move(paths.error()));
                     return posix_path::resolve(*paths, environment_().cwd);
                   }),
      Command::now("resolve_directory", [this](const Request& request) { return directory(request); }),
  });
}

Outcome PathFacility::directory(const Request& request) const {
  auto number = request.arg<int>("directory");
  if (!number) return std::unexpected(std::move(number.error()));
  if (*number < kFirstBaseDirectory || *number > kLastBaseDirectory)
    return std::unexpected(invalid_args_text(
        "directory", request.command,
        "unknown directory " + std::to_string(*number) + ", expected " +
            std::to_string(kFirstBaseDirectory) + " to " + std::to_string(kLastBaseDirectory)));
  auto rest = request.optional_arg<std::string>("path");
  if (!rest) return std::unexpected(std::move(rest.error()));
  auto dir =
      resolve_base_directory(static_cast<BaseDirectory>(*number), environment_(), identifier_);
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (*rest && !(*rest)->empty()) return posix_path::join({*dir, **rest});
  return *dir;
}

}  // namespace korvel::facilities
