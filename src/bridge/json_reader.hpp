#pragma once
// A fast reader for the JSON text of page messages.

#include <cstddef>
#include <optional>
#include <string_view>

#include "bridge/command.hpp"

namespace korvel::bridge {

// Reads a JSON object text into the value Json::parse gives for it, with
// the same number types and the last of repeated members, several times
// faster. Gives nullopt for anything it does not read exactly as
// Json::parse does: every fault, integers past 64 bits, nesting deeper than
// `max_nesting`, a text that is not an object. The caller then reads the
// text with Json::parse, which names the fault.
std::optional<Json> read_json_object(std::string_view text, std::size_t max_nesting);

}  // namespace korvel::bridge
