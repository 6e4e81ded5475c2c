#pragma once
// Base64, the text raw bytes cross between pages and the program in.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::support {

// Padded, in the standard alphabet.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// As forgiving as GLib's reader, which page bodies were read with before:
// characters outside the alphabet are skipped, a trailing "=" drops the
// byte it stands for, and a final group of fewer than four characters is
// dropped.
std::vector<std::uint8_t> base64_decode(std::string_view text);

}  // namespace korvel::support
