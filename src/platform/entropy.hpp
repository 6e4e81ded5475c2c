#pragma once
// The operating system's entropy source.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace korvel::platform {

std::expected<void, std::string> fill_random(std::span<std::byte> out);

}  // namespace korvel::platform
