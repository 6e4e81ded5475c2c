/*
 * Encodes bytes as printable text, four at a time into five characters, with the most significant
 * digit first.
 */
#include "bridge/z85.hpp"

#include <cstdint>
#include <string_view>

namespace korvel::bridge {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

}  // namespace

std::expected<std::string, std::string> z85_encode(std::span<const std::byte> data) {
  if (data.size() % 4 != 0)
    return std::unexpected("Z85 needs a multiple of 4 bytes, got " + std::to_string(data.size()));
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // Read big-endian: bytes 0, 0, 0, 86 make 86, which is 1 * 85 + 1 and comes out as `00011`.
    std::uint32_t value = 0;
    for (std::size_t j = 0; j < 4; ++j)
      value = (value << 8) | std::to_integer<std::uint32_t>(data[i + j]);
    char group[5];
    // Remainders appear lowest digit first, so the group fills from its end.
    for (int j = 4; j >= 0; --j) {
      group[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace korvel::bridge
