// AppKit's points from the bottom-left corner against the seam's pixels
// from the top-left corner: checked here although they only run on a Mac.

#include "platform/cocoa/geometry.hpp"

#include <gtest/gtest.h>

namespace korvel::cocoa {
namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;

// Checks the conversions between AppKit's points, with y growing upwards, and pixels, with y
// growing downwards. Screen positions are flipped against the height of the primary screen,
// whichever screen they lie on, and view positions against the height of the view. Scaling comes
// after the flip and rounding last. The final tests combine these steps in a round trip and in
// whole monitor descriptions.
TEST(CocoaGeometry, RectsTopLeftCornerInPixels) {
  struct Row {
    const char* what;
    PointRect rect;
    double primary_height;
    double scale;
    PhysicalPosition expected;
  };
  const Row rows[] = {
      {"touching the top of the primary screen", {0, 700, 200, 200}, 900, 1, {0, 0}},
      {"at the bottom of the primary screen", {10, 0, 200, 100}, 900, 1, {10, 800}},
      {"on a Retina screen", {10, 0, 200, 100}, 900, 2, {20, 1600}},
      {"on a screen above the primary one", {0, 900, 1440, 900}, 900, 1, {0, -900}},
      {"on a screen left of the primary one", {-1280, 100, 1280, 800}, 900, 1, {-1280, 0}},
      {"at a fractional scale, rounded", {0.25, 0, 1, 1}, 1.5, 1.5, {0, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(top_left_in_pixels(row.rect, row.primary_height, row.scale), row.expected);
  }
}

TEST(CocoaGeometry, SizesInPixels) {
  struct Row {
    PointRect rect;
    double scale;
    PhysicalSize expected;
  };
  // Sizes are rounded after scaling: 100.5 points at 1.5 make 150.75 and so 151 pixels. A negative
  // width becomes 0 without affecting the height.
  const Row rows[] = {
      {{0, 0, 320, 600}, 1, {320, 600}},
      {{0, 0, 320, 600}, 2, {640, 1200}},
      {{0, 0, 100.5, 10}, 1.5, {151, 15}},
      {{0, 0, -5, 10}, 2, {0, 20}},  // never a negative size
  };
  for (const auto& row : rows) EXPECT_EQ(size_in_pixels(row.rect, row.scale), row.expected);
}

TEST(CocoaGeometry, CursorPointInPixels) {
  struct Row {
    double x, y, primary_height, scale;
    PhysicalPosition expected;
  };
  // A point has no height to subtract, unlike a rect: y is 900 - 450 = 450 points from the top,
  // and 900 pixels at scale 2.
  const Row rows[] = {
      {0, 900, 900, 1, {0, 0}},       // top-left corner
      {1439, 1, 900, 1, {1439, 899}},  // near the bottom-right corner
      {100, 450, 900, 2, {200, 900}},
      {-50, 1000, 900, 1, {-50, -100}},  // on a screen up and to the left
  };
  for (const auto& row : rows)
    EXPECT_EQ(point_in_pixels(row.x, row.y, row.primary_height, row.scale), row.expected);
}

TEST(CocoaGeometry, PointInViewInPixels) {
  struct Row {
    const char* what;
    double x, y, view_height;
    bool flipped;
    double scale;
    PhysicalPosition expected;
  };
  // A flipped view already counts y from the top, so 20 becomes 40 at scale 2. Otherwise the view
  // height is used first: (600 - 20) * 2 = 1160. In the last row x is exactly 1.5 pixels and
  // rounds up to 2.
  const Row rows[] = {
      {"top-left corner, y upwards", 0, 600, 600, false, 1, {0, 0}},
      {"bottom-left corner, y upwards", 0, 0, 600, false, 1, {0, 600}},
      {"top-left corner, flipped", 0, 0, 600, true, 1, {0, 0}},
      {"inside, flipped, Retina", 10.5, 20, 600, true, 2, {21, 40}},
      {"inside, y upwards, Retina", 10.5, 20, 600, false, 2, {21, 1160}},
      {"fractional scale, rounded", 1, 1, 3, false, 1.5, {2, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(point_in_view_pixels(row.x, row.y, row.view_height, row.flipped, row.scale),
              row.expected);
  }
}

TEST(CocoaGeometry, PixelsBackToPointsRoundTrip) {
  struct Row {
    PointRect rect;
    double primary_height, scale;
  };
  // Every corner falls on a whole pixel, so rounding loses nothing and the way back can be exact.
  // In the second row the top is 1117 - (120 + 600) = 397 points, or 794 pixels. Width and height
  // are passed on in points and are not converted.
  const Row rows[] = {
      {{0, 700, 200, 200}, 900, 1},
      {{35, 120, 320, 600}, 1117, 2},
      {{-1280, 950, 800, 600}, 900, 1},
  };
  for (const auto& row : rows) {
    const auto pixels = top_left_in_pixels(row.rect, row.primary_height, row.scale);
    const auto back =
        rect_from_pixels(pixels, row.rect.width, row.rect.height, row.primary_height, row.scale);
    EXPECT_DOUBLE_EQ(back.x, row.rect.x);
    EXPECT_DOUBLE_EQ(back.y, row.rect.y);
    EXPECT_DOUBLE_EQ(back.width, row.rect.width);
    EXPECT_DOUBLE_EQ(back.height, row.rect.height);
  }
}

TEST(CocoaGeometry, MonitorFromScreen) {
  // A 1512 x 982 point Retina screen, menu bar 37 points, Dock 70 points.
  const ScreenGeometry screen{"Built-in Retina Display", {0, 0, 1512, 982}, {0, 70, 1512, 875}, 2};
  const auto monitor = monitor_from_screen(screen, 982);
  EXPECT_EQ(monitor.name, "Built-in Retina Display");
  EXPECT_EQ(monitor.size, (PhysicalSize{3024, 1964}));
  EXPECT_EQ(monitor.position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(monitor.work_area_size, (PhysicalSize{3024, 1750}));
  // The work area ends at 70 + 875 = 945 points, which leaves 982 - 945 = 37 above it, or 74
  // pixels. The Dock shortens the area but does not move its top.
  EXPECT_EQ(monitor.work_area_position, (PhysicalPosition{0, 74}));
  EXPECT_EQ(monitor.scale_factor, 2);

  // A second screen to the right, its top 100 points below the primary's.
  const ScreenGeometry right{std::nullopt, {1512, -200, 1920, 1080}, {1512, -200, 1920, 1055}, 1};
  // The height passed is still the primary screen's 982, not this screen's 1080. The frame's top
  // is at -200 + 1080 = 880, so y is 982 - 880 = 102; the work area's top is at 855, which gives
  // 127.
  const auto second = monitor_from_screen(right, 982);
  EXPECT_EQ(second.name, std::nullopt);
  EXPECT_EQ(second.position, (PhysicalPosition{1512, 102}));
  EXPECT_EQ(second.work_area_position, (PhysicalPosition{1512, 127}));
}

}  // namespace
}  // namespace korvel::cocoa
