#pragma once
// File names for what pages hand over: a name a page or a server suggests,
// made fit to stand in a folder the user sees, and its numbered forms.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::support {

// The longest file name, in bytes, that the usual file systems take (ext4,
// Btrfs, XFS, APFS).
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `suggested` as a file name: bytes that are not UTF-8 and the characters
// that separate paths or that other systems refuse (/ \ : * ? " < > |)
// become "_"; control characters and line breaks become spaces, and runs of
// spaces one; the invisible characters that reorder or hide text (such as
// U+202E, which can make "cod.exe" look like "exe.doc") are dropped; no
// leading or trailing dot or space is left, so the file is never hidden;
// a name longer than kMaxFileNameBytes is cut at a character's boundary,
// its extension kept. `fallback` (itself safe) stands in for a name that
// leaves nothing.
std::string safe_file_name(std::string_view suggested, std::string_view fallback);

// The name for the `number`th file of the same safe `name`: " (number)"
// before its extension ("alerts.csv", 1: "alerts (1).csv"; "a.tar.gz", 2:
// "a (2).tar.gz"), still within kMaxFileNameBytes. 0 gives `name`.
std::string numbered_file_name(std::string_view name, unsigned number);

}  // namespace korvel::support
