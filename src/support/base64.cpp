/*
 * Converts bytes to padded base64 and back, both ways driven by one alphabet. The encoder packs
 * three bytes into 24 bits and writes four characters; the decoder reverses this through a rank
 * table built at compile time. Decoding reports no errors: characters outside the alphabet are
 * skipped, and a final group of fewer than four characters adds nothing.
 */
#include "support/base64.hpp"

#include <array>

namespace korvel::support {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 0xff;

constexpr std::array<std::uint8_t, 256> make_ranks() {
  std::array<std::uint8_t, 256> ranks{};
  ranks.fill(kSkip);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    ranks[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  // Padding gets a rank so that it counts towards a group of four, shifting in zero bits, instead
  // of being skipped.
  ranks['='] = 0;
  return ranks;
}
constexpr auto kRanks = make_ranks();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                      std::uint32_t{bytes[i + 2]};
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const auto rest = bytes.size() - i; rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4d gives ranks 19 and 16, written
    // "TQ==".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  // The last two characters of the alphabet read, for the padding.
  char last = 0;
  char before_last = 0;
  for (const char c : text) {
    const std::uint8_t rank = kRanks[static_cast<unsigned char>(c)];
    if (rank == kSkip) continue;
    before_last = last;
    last = c;
    bits = (bits << 6) | rank;
    if (++count < 4) continue;
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    // Padding decides how many bytes a group yields: "TQ==" gives one, a single "=" two.
    if (before_last != '=') out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (last != '=') out.push_back(static_cast<std::uint8_t>(bits));
    bits = 0;
    count = 0;
  }
  return out;
}

}  // namespace korvel::support
