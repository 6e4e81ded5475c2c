#pragma once
// What a name a page gives may hold: event names and the labels of the
// windows pages open follow one rule.

#include <string_view>

namespace korvel::facilities {

// Whether `name` holds only letters and digits of any script and `-`, `/`,
// `:` and `_` (the empty name too); text that is not UTF-8 does not. Such a
// name is the same in a glob pattern and in a page script's string.
bool plain_name(std::string_view name);

}  // namespace korvel::facilities
