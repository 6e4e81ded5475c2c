// A window's state and the screens, in the core's terms: physical pixels
// from the top-left corner of the screen with the menu bar.

#include "platform/cocoa/window_state.hpp"

#include <optional>
#include <string>
#include <vector>

#include "platform/cocoa/cocoa_window.hpp"
#include "platform/cocoa/ns_text.hpp"

namespace korvel::cocoa {

settings::Theme theme_of(NSAppearance* appearance) {
  NSAppearanceName look = [appearance
      bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
  return [look isEqualToString:NSAppearanceNameDarkAqua] ? settings::Theme::Dark
                                                         : settings::Theme::Light;
}

double primary_height() {
  NSScreen* primary = NSScreen.screens.firstObject;
  return primary ? NSHeight(primary.frame) : 0;
}

PointRect point_rect(NSRect rect) {
  return {NSMinX(rect), NSMinY(rect), NSWidth(rect), NSHeight(rect)};
}

namespace {

platform::Monitor monitor_of(NSScreen* screen) {
  ScreenGeometry geometry;
  geometry.name = text_of(screen.localizedName);
  geometry.frame = point_rect(screen.frame);
  geometry.visible_frame = point_rect(screen.visibleFrame);
  geometry.scale = screen.backingScaleFactor;
  return monitor_from_screen(geometry, primary_height());
}

}  // namespace

platform::WindowState CocoaWindow::state() const {
  platform::WindowState s;
  s.title = text_of(window_.title);
  const double scale = window_.backingScaleFactor;
  const double top = primary_height();
  const NSRect frame = window_.frame;
  const NSRect content = [window_ contentRectForFrameRect:frame];
  s.scale_factor = scale;
  s.inner_size = size_in_pixels(point_rect(content), scale);
  s.outer_size = size_in_pixels(point_rect(frame), scale);
  s.inner_position = top_left_in_pixels(point_rect(content), top, scale);
  s.outer_position = top_left_in_pixels(point_rect(frame), top, scale);
  const NSWindowStyleMask style = window_.styleMask;
  s.fullscreen = (style & NSWindowStyleMaskFullScreen) != 0;
  s.minimized = window_.miniaturized;
  s.maximized = window_.zoomed;
  s.focused = window_.keyWindow;
  s.decorated = (style & NSWindowStyleMaskTitled) != 0;
  s.resizable = (style & NSWindowStyleMaskResizable) != 0;
  s.maximizable = maximizable_;
  s.minimizable = (style & NSWindowStyleMaskMiniaturizable) != 0;
  s.closable = (style & NSWindowStyleMaskClosable) != 0;
  s.visible = window_.visible;
  s.always_on_top = window_.level >= NSFloatingWindowLevel;
  s.theme = theme_of(window_.effectiveAppearance);
  return s;
}

std::optional<platform::Monitor> CocoaWindow::current_monitor() const {
  NSScreen* screen = window_.screen;
  if (screen == nil || !window_.visible) return std::nullopt;
  return monitor_of(screen);
}

std::vector<platform::Monitor> screen_monitors() {
  std::vector<platform::Monitor> out;
  for (NSScreen* screen in NSScreen.screens) out.push_back(monitor_of(screen));
  return out;
}

std::optional<platform::Monitor> screen_primary_monitor() {
  NSScreen* primary = NSScreen.screens.firstObject;
  if (primary == nil) return std::nullopt;
  return monitor_of(primary);
}

std::expected<platform::PhysicalPosition, std::string> pointer_position() {
  const NSPoint at = NSEvent.mouseLocation;
  double scale = 1;
  for (NSScreen* screen in NSScreen.screens) {
    if (NSMouseInRect(at, screen.frame, NO)) scale = screen.backingScaleFactor;
  }
  return point_in_pixels(at.x, at.y, primary_height(), scale);
}

}  // namespace korvel::cocoa
