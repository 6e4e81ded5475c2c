/*
 * Fills a 16-byte buffer from the given source and returns it as Z85 text, or an error when the
 * source is empty or fails.
 */
#include "bridge/invoke_key.hpp"

#include <array>

#include "bridge/z85.hpp"

namespace korvel::bridge {

std::expected<std::string, std::string> make_invoke_key(const RandomFill& fill) {
  std::array<std::byte, kInvokeKeyBytes> bytes{};
  if (!fill) return std::unexpected("could not make the invoke key: no entropy source");
  if (auto filled = fill(bytes); !filled)
    return std::unexpected("could not make the invoke key: " + filled.error());
  return z85_encode(bytes);
}

}  // namespace korvel::bridge
