#pragma once
// Z85 (ZeroMQ base-85) encoding.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace korvel::bridge {

// Five characters for every four bytes; fails when the length is not a
// multiple of four.
std::expected<std::string, std::string> z85_encode(std::span<const std::byte> data);

}  // namespace korvel::bridge
