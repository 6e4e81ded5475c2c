#pragma once
// Scaling of square or oblong RGBA images down to a square size, shared by
// the program and the build-time tool that makes the icon's smaller copies.

#include <cstdint>
#include <span>
#include <vector>

namespace korvel::support {

// `rgba` (width x height, 4 bytes a pixel, rows top to bottom) scaled to
// size x size: each destination pixel averages its box of source pixels,
// colours weighted by alpha so transparent pixels do not darken the edges.
// The size of `rgba` must match width and height.
std::vector<std::uint8_t> scale_rgba(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba, std::uint32_t size);

}  // namespace korvel::support
