#pragma once
// Filling a compiled-in text (a page script, the program's own page) with
// values.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::support {

// `text` with every mark (a key, such as "__NAME__" or "{{name}}") replaced
// by its value, in one pass from the start, so a value is never read as a
// mark.
std::string fill_template(std::string_view text,
                          std::initializer_list<std::pair<std::string_view, std::string>> values);

}  // namespace korvel::support
