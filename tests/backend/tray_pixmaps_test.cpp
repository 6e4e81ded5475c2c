// The tray icon's pixmaps: sizes, byte order and scaled pixels.

#include "platform/gtk/tray_pixmaps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::gtk {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A width x height icon of one colour, with some pixels set apart.
struct TestIcon {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;
  TestIcon(std::uint32_t w, std::uint32_t h, Rgba fill = {0, 0, 0, 0})
      : width(w), height(h), rgba(std::size_t{w} * h * 4) {
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      for (std::size_t c = 0; c < 4; ++c) rgba[i + c] = fill[c];
  }
  void set(std::size_t x, std::size_t y, Rgba p) {
    for (std::size_t c = 0; c < 4; ++c) rgba[(y * width + x) * 4 + c] = p[c];
  }
  settings::AppIcon icon() const { return {width, height, rgba}; }
};

Rgba argb_at(const Pixmap& p, std::size_t x, std::size_t y) {
  const std::size_t i = (y * p.width + x) * 4;
  return {p.argb[i], p.argb[i + 1], p.argb[i + 2], p.argb[i + 3]};
}

TEST(TrayPixmaps, AnIconIsWholeWhenItsPixelsMatchASizeATrayCarries) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    bool whole;
  };
  const Case cases[] = {
      {512, 512, 512 * 512 * 4, true},
      {1, 1, 4, true},
      {2048, 1, 2048 * 4, true},
      {512, 512, 511 * 512 * 4, false},
      {512, 512, 512 * 512 * 4 + 4, false},
      {0, 0, 0, false},
      {0, 4, 0, false},
      {2049, 1, 2049 * 4, false},
      {1, 2049, 2049 * 4, false},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> pixels(c.bytes);
    EXPECT_EQ(icon_is_whole({c.width, c.height, pixels}), c.whole)
        << c.width << "x" << c.height << " with " << c.bytes << " bytes";
  }
}

TEST(TrayPixmaps, SmallCopiesBelowTheIconsOwnSizeThenTheIcon) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> sizes;  // square copies, then the icon
  };
  const Case cases[] = {
      {512, 512, {22, 32, 64}},
      {100, 100, {22, 32, 64}},
      {64, 64, {22, 32}},
      {32, 32, {22}},
      {22, 22, {}},
      {16, 16, {}},
      {48, 32, {}},
      {512, 256, {}},
  };
  for (const auto& c : cases) {
    const TestIcon icon(c.width, c.height, {1, 2, 3, 4});
    const auto maps = tray_pixmaps(icon.icon());
    ASSERT_EQ(maps.size(), c.sizes.size() + 1) << c.width << "x" << c.height;
    for (std::size_t k = 0; k < c.sizes.size(); ++k) {
      EXPECT_EQ(maps[k].width, c.sizes[k]);
      EXPECT_EQ(maps[k].height, c.sizes[k]);
    }
    for (const auto& m : maps)
      EXPECT_EQ(m.argb.size(), std::size_t{m.width} * m.height * 4) << m.width;
    EXPECT_EQ(maps.back().width, c.width);
    EXPECT_EQ(maps.back().height, c.height);
  }
}

TEST(TrayPixmaps, CopiesMadeAtBuildTimeAreTakenAsTheyAre) {
  // A copy unlike what scaling would give shows that it was taken.
  const TestIcon big(128, 128, {10, 20, 30, 255});
  const TestIcon copy32(32, 32, {1, 2, 3, 4});
  const TestIcon wrong64(64, 63, {5, 6, 7, 8});  // not whole: scaled instead
  const settings::IconCopy copies[] = {{32, copy32.rgba}, {64, wrong64.rgba}};
  settings::AppIcon icon = big.icon();
  icon.copies = copies;
  const auto maps = tray_pixmaps(icon);
  ASSERT_EQ(maps.size(), 4u);
  const Rgba want[] = {{255, 10, 20, 30}, {4, 1, 2, 3}, {255, 10, 20, 30}, {255, 10, 20, 30}};
  for (std::size_t k = 0; k < maps.size(); ++k) {
    for (std::size_t y = 0; y < maps[k].height; ++y)
      for (std::size_t x = 0; x < maps[k].width; ++x)
        ASSERT_EQ(argb_at(maps[k], x, y), want[k]) << maps[k].width << " at " << x << "," << y;
  }
}

TEST(TrayPixmaps, TheIconAtItsOwnSizeIsItsPixelsInArgbOrder) {
  TestIcon icon(3, 2);
  icon.set(0, 0, {1, 2, 3, 4});
  icon.set(2, 0, {10, 20, 30, 40});
  icon.set(1, 1, {255, 128, 0, 255});
  const auto maps = tray_pixmaps(icon.icon());
  ASSERT_EQ(maps.size(), 1u);
  const auto& m = maps[0];
  const std::vector<std::uint8_t> want = {4, 1, 2, 3, 0,   0,   0,   0, 40, 10, 20, 30,
                                          0, 0, 0, 0, 255, 255, 128, 0, 0,  0,  0,  0};
  EXPECT_EQ(m.argb, want);
}

TEST(TrayPixmaps, ScaledPixelsAverageColourByAlpha) {
  // 128 px to 64 px: each copied pixel is the average of a 2 x 2 box.
  TestIcon icon(128, 128);
  // Top left: one red, one blue, two transparent pixels.
  icon.set(0, 0, {255, 0, 0, 255});
  icon.set(1, 1, {0, 0, 255, 255});
  // Top right: a fully opaque green box.
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 126; x < 128; ++x) icon.set(x, y, {0, 200, 0, 255});
  // Bottom left: transparent white keeps no colour.
  for (std::size_t y = 126; y < 128; ++y)
    for (std::size_t x = 0; x < 2; ++x) icon.set(x, y, {255, 255, 255, 0});
  // Bottom right: half-transparent grey over a transparent pixel.
  icon.set(127, 127, {90, 90, 90, 128});

  const auto maps = tray_pixmaps(icon.icon());
  const Pixmap* small = nullptr;
  for (const auto& m : maps)
    if (m.width == 64) small = &m;
  ASSERT_NE(small, nullptr);

  struct Case {
    std::size_t x;
    std::size_t y;
    Rgba argb;
  };
  const Case cases[] = {
      {0, 0, {128, 128, 0, 128}},  // colours weighted by alpha, alpha averaged and rounded
      {63, 0, {255, 0, 200, 0}},  {0, 63, {0, 0, 0, 0}},
      {63, 63, {32, 90, 90, 90}}, {30, 30, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(argb_at(*small, c.x, c.y), c.argb) << c.x << "," << c.y;
}

}  // namespace
}  // namespace korvel::gtk
