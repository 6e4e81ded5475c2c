/*
 * Converts between AppKit's points, whose y grows upward from the bottom of the primary screen,
 * and physical pixels, whose y grows downward from its top. Screen positions are flipped against
 * the primary screen's height and then scaled; rect_from_pixels() undoes the scale first, then the
 * flip.
 */
#include "platform/cocoa/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace korvel::cocoa {
namespace {

std::int32_t pixels(double points, double scale) {
  const double value = std::round(points * scale);
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  return static_cast<std::int32_t>(std::clamp<double>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t length_in_pixels(double points, double scale) {
  const double value = std::round(points * scale);
  // A negative length becomes 0.
  return static_cast<std::uint32_t>(
      std::clamp<double>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

platform::PhysicalPosition top_left_in_pixels(const PointRect& rect, double primary_height,
                                              double scale) {
  // The top edge is y + height: y 100, height 200, primary height 900 and scale 2 give (900 - 300)
  // * 2 = 1200.
  return point_in_pixels(rect.x, rect.y + rect.height, primary_height, scale);
}

platform::PhysicalSize size_in_pixels(const PointRect& rect, double scale) {
  return {length_in_pixels(rect.width, scale), length_in_pixels(rect.height, scale)};
}

platform::PhysicalPosition point_in_pixels(double x, double y, double primary_height,
                                           double scale) {
  return {pixels(x, scale), pixels(primary_height - y, scale)};
}

platform::PhysicalPosition point_in_view_pixels(double x, double y, double view_height,
                                                bool flipped, double scale) {
  // A flipped view already counts y from its top.
  return {pixels(x, scale), pixels(flipped ? y : view_height - y, scale)};
}

PointRect rect_from_pixels(platform::PhysicalPosition top_left, double width, double height,
                           double primary_height, double scale) {
  const double left = top_left.x / scale;
  // Only the position is in pixels; width and height are already points. Pixel y 1200 at scale 2
  // under primary height 900 gives top 300, and height 200 puts the origin at 100.
  const double top = primary_height - top_left.y / scale;
  return {left, top - height, width, height};
}

platform::Monitor monitor_from_screen(const ScreenGeometry& screen, double primary_height) {
  platform::Monitor monitor;
  monitor.name = screen.name;
  monitor.size = size_in_pixels(screen.frame, screen.scale);
  monitor.position = top_left_in_pixels(screen.frame, primary_height, screen.scale);
  monitor.work_area_size = size_in_pixels(screen.visible_frame, screen.scale);
  monitor.work_area_position =
      top_left_in_pixels(screen.visible_frame, primary_height, screen.scale);
  monitor.scale_factor = screen.scale;
  return monitor;
}

}  // namespace korvel::cocoa
