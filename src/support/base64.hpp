#pragma once
// Base64 text to bytes, as forgiving as GLib's reader, which page bodies
// were read with before: characters outside the alphabet are skipped, a
// trailing "=" drops the byte it stands for, and a final group of fewer
// than four characters is dropped.

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvel::support {

std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace korvel::support
