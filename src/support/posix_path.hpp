#pragma once
// POSIX path arithmetic on text: nothing here touches the file system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::support::posix_path {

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

}  // namespace korvel::support::posix_path
