#pragma once
// The invoke key: made once per run, written into every page's transport
// script, and required with every call.

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace korvel::bridge {

inline constexpr std::size_t kInvokeKeyBytes = 16;  // 20 characters in Z85

using RandomFill = std::function<std::expected<void, std::string>(std::span<std::byte>)>;

// Draws the key's bytes from `fill` (the operating system's entropy source in
// the program) and encodes them in Z85.
std::expected<std::string, std::string> make_invoke_key(const RandomFill& fill);

}  // namespace korvel::bridge
