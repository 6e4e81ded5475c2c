// The application's icon, from the compiled-in pixels, for the Dock and
// the status item.

#include "platform/cocoa/window_icons.hpp"

#include <algorithm>
#include <cstddef>

namespace korvel::cocoa {

NSImage* image_from_rgba(const settings::AppIcon& icon, double points) {
  NSBitmapImageRep* rep = [[NSBitmapImageRep alloc]
      initWithBitmapDataPlanes:nullptr
                    pixelsWide:static_cast<NSInteger>(icon.width)
                    pixelsHigh:static_cast<NSInteger>(icon.height)
                 bitsPerSample:8
               samplesPerPixel:4
                      hasAlpha:YES
                      isPlanar:NO
                colorSpaceName:NSDeviceRGBColorSpace
                  bitmapFormat:NSBitmapFormatAlphaNonpremultiplied
                   bytesPerRow:static_cast<NSInteger>(icon.width * 4)
                  bitsPerPixel:32];
  if (rep == nil || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) return nil;
  std::copy(icon.rgba.begin(), icon.rgba.begin() + std::ptrdiff_t(icon.width * icon.height * 4),
            rep.bitmapData);
  NSImage* image = [[NSImage alloc] initWithSize:NSMakeSize(points, points)];
  [image addRepresentation:rep];
  return image;
}

}  // namespace korvel::cocoa
