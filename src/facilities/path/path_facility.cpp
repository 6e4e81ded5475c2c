/*
 * Answers the page's path commands: path arithmetic done by posix_path, and base directories found
 * through platform::Directories. The constructor registers the handlers; path_command wraps those
 * that take a single `path`, while join and resolve read a `paths` list themselves. A handler
 * returns a value or an error text, and an argument error is passed on before any path work
 * starts. resolve and resolve_directory capture `this`, so the facility must stay at its address,
 * and the Directories object alive, for as long as commands can run.
 */
#include "facilities/path/path_facility.hpp"

#include <embedded.hpp>

#include <array>

#include "support/posix_path.hpp"

namespace korvel::facilities {
namespace {

namespace posix_path = support::posix_path;

// Indexed by directory number minus one, so 1 is "Audio" and 23 is "Template"; the order must
// follow the numbers of BaseDirectory. Too few names would still compile and leave empty ones at
// the end.
constexpr std::array<std::string_view, kLastBaseDirectory> kDirectoryNames = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template",
};

// A command of one path argument, answered from it.
template <typename Run>
Command path_command(std::string_view name, Run run) {
  // `run` is copied into the handler, which outlives this call. It is reached only with a valid
  // path, and gets the request as well so that it can read further arguments, as basename does.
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
  // Numbers start at 1, hence the shift. With 0 the subtraction wraps to a huge index, and at()
  // throws instead of reading outside the table.
  return kDirectoryNames.at(static_cast<std::size_t>(directory) - 1);
}

std::expected<std::string, std::string> resolve_base_directory(
    BaseDirectory directory, const platform::Directories& directories,
    std::string_view identifier) {
  // A directory the system doesn't define becomes an error that names it, such as "the Audio
  // directory is not defined on this system".
  if (auto path = directories.locate(directory, identifier)) return *path;
  return std::unexpected("the " + std::string(base_directory_name(directory)) +
                         " directory is not defined on this system");
}

PathFacility::PathFacility(std::string identifier, const platform::Directories& directories)
    : CommandFacility("path", {std::string(korvel::embedded("path.js"))}),
      identifier_(std::move(identifier)),
      directories_(directories) {
  set_commands({
      path_command("basename",
                   [](const std::string& path, const Request& request) -> Outcome {
                     // Read before the path is examined, so a mistyped `ext` is reported even when
                     // the path has no file name.
                     auto ext = request.optional_arg<std::string>("ext");
                     if (!ext) return std::unexpected(std::move(ext.error()));
                     auto name = posix_path::file_name(path);
                     if (!name) return std::unexpected(no_file_name_text(path));
                     // An absent and an empty `ext` both leave the name whole; the empty test also
                     // keeps front() valid below.
                     if (*ext && !(*ext)->empty()) {
                       // "conf" and ".conf" strip the same thing, so extname's answer fits.
                       const std::string suffix = (*ext)->front() == '.' ? **ext : "." + **ext;
                       // The name must be longer than the suffix, so stripping never leaves it
                       // empty: with "conf", "app.conf" has 8 characters against 5 and becomes
                       // "app", while a name that is just ".conf" stays as it is.
                       if (name->size() > suffix.size() && name->ends_with(suffix))
                         name->resize(name->size() - suffix.size());
                     }
                     return *name;
                   }),
      path_command("dirname",
                   [](const std::string& path, const Request&) -> Outcome {
                     auto parent = posix_path::parent(path);
                     // Having no parent is an error for the page to handle, not an empty answer;
                     // extname treats a missing extension the same way.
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
                     // The working directory is asked for on each call, not stored at
                     // construction.
                     return posix_path::resolve(*paths, directories_.working_directory());
                   }),
      Command::now("resolve_directory",
                   [this](const Request& request) { return directory(request); }),
  });
}

// Turns a directory number, with an optional `path` below it, into a path. Both arguments are
// checked before the directory is looked up, so a bad argument is reported ahead of an undefined
// directory.
Outcome PathFacility::directory(const Request& request) const {
  auto number = request.arg<int>("directory");
  if (!number) return std::unexpected(std::move(number.error()));
  // Must come before the cast to BaseDirectory: the number is the page's, and the name table has
  // entries only for this range.
  if (*number < kFirstBaseDirectory || *number > kLastBaseDirectory)
    return std::unexpected(invalid_args_text(
        "directory", request.command,
        "unknown directory " + std::to_string(*number) + ", expected " +
            std::to_string(kFirstBaseDirectory) + " to " + std::to_string(kLastBaseDirectory)));
  auto rest = request.optional_arg<std::string>("path");
  if (!rest) return std::unexpected(std::move(rest.error()));
  auto dir = resolve_base_directory(static_cast<BaseDirectory>(*number), directories_, identifier_);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // Without a `path`, or with an empty one, the directory is returned as found, with no pass
  // through join.
  if (*rest && !(*rest)->empty()) return posix_path::join({*dir, **rest});
  return *dir;
}

}  // namespace korvel::facilities
