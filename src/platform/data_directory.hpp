#pragma once
// Whether a directory can keep what the program writes there, asked once at
// start of the directory where the web engine keeps the login and the pages'
// storage: an engine that cannot write it keeps them in memory without a word.

#include <expected>
#include <string>

namespace korvel::platform {

// Makes `directory` with its parents where it is missing (only the user may
// enter it), then writes a block into a new file there and removes it.
// The error is the system's reason (a read-only or a full file system, a
// file in the way, no right to write).
std::expected<void, std::string> check_writable(const std::string& directory);

}  // namespace korvel::platform
