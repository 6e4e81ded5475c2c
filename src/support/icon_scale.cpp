/*
 * Averages boxes of source pixels into a square image, in whole numbers throughout.
 */
#include "support/icon_scale.hpp"

#include <algorithm>
#include <cstddef>

namespace korvel::support {

std::vector<std::uint8_t> scale_rgba(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba, std::uint32_t size) {
  std::vector<std::uint8_t> out(std::size_t{size} * size * 4);
  const std::size_t w = width;
  const std::size_t h = height;
  for (std::size_t dy = 0; dy < size; ++dy) {
    const std::size_t y0 = dy * h / size;
    // At least one row, or a source smaller than `size` would give an empty box and a division by
    // zero below: h = 2, size = 4, dy = 0 gives rows 0 to max(1, 0) = 1.
    const std::size_t y1 = std::max(y0 + 1, (dy + 1) * h / size);
    for (std::size_t dx = 0; dx < size; ++dx) {
      const std::size_t x0 = dx * w / size;
      const std::size_t x1 = std::max(x0 + 1, (dx + 1) * w / size);
      std::uint64_t r = 0, g = 0, b = 0, a = 0;
      for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x) {
          const std::uint8_t* p = &rgba[(y * w + x) * 4];
          r += std::uint64_t{p[0]} * p[3];
          g += std::uint64_t{p[1]} * p[3];
          b += std::uint64_t{p[2]} * p[3];
          a += p[3];
        }
      }
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      std::uint8_t* q = &out[(dy * size + dx) * 4];
      // A wholly transparent box has no colour to weigh; its bytes stay at the 0 that `out` starts
      // with.
      if (a != 0) {
        // Half the divisor rounds to nearest. Red 200 at alpha 255 beside a transparent pixel:
        // 51000 / 255 = 200, with alpha (255 + 1) / 2 = 128.
        q[0] = static_cast<std::uint8_t>((r + a / 2) / a);
        q[1] = static_cast<std::uint8_t>((g + a / 2) / a);
        q[2] = static_cast<std::uint8_t>((b + a / 2) / a);
      }
      q[3] = static_cast<std::uint8_t>((a + count / 2) / count);
    }
  }
  return out;
}

}  // namespace korvel::support
