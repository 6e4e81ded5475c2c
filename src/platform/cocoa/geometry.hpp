#pragma once
// AppKit measures in points from the bottom-left corner of the primary
// screen, y upwards; the seam answers in physical pixels from its top-left
// corner, y downwards.

#include <optional>
#include <string>

#include "platform/application.hpp"

namespace korvel::cocoa {

struct PointRect {
  double x = 0;  // left edge
  double y = 0;  // bottom edge
  double width = 0;
  double height = 0;
};

struct ScreenGeometry {
  std::optional<std::string> name;
  PointRect frame;
  PointRect visible_frame;  // without the menu bar and the Dock
  double scale = 1.0;       // pixels a point
};

// The top-left corner of `rect` in pixels; `primary_height` is the primary
// screen's height in points.
platform::PhysicalPosition top_left_in_pixels(const PointRect& rect, double primary_height,
                                              double scale);
platform::PhysicalSize size_in_pixels(const PointRect& rect, double scale);
// A single point, such as the cursor.
platform::PhysicalPosition point_in_pixels(double x, double y, double primary_height, double scale);
// A point in a view's own coordinates, in pixels from the view's top-left
// corner; a flipped view already counts y downwards.
platform::PhysicalPosition point_in_view_pixels(double x, double y, double view_height,
                                                bool flipped, double scale);
// The bottom-left origin that puts a rect of `height` points with its
// top-left corner at `top_left` pixels.
PointRect rect_from_pixels(platform::PhysicalPosition top_left, double width, double height,
                           double primary_height, double scale);

platform::Monitor monitor_from_screen(const ScreenGeometry& screen, double primary_height);

}  // namespace korvel::cocoa
