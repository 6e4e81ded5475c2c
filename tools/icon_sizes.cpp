// Build-time tool: scales the application icon down to the sizes of the icon
// theme, so the tree keeps one drawing and no hand-made copies. Each output
// pixel is the area-weighted mean of the source pixels it covers, taken over
// premultiplied colour so that transparent edges do not darken.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Works on square RGBA images, with from and to as side lengths. The caller keeps to between 1 and
// from, so each output pixel covers at least one source pixel's worth of area.
std::vector<png_byte> scale(const std::vector<png_byte>& src, unsigned from, unsigned to) {
  const double ratio = static_cast<double>(from) / to;
  std::vector<png_byte> out(std::size_t{to} * to * 4);
  for (unsigned oy = 0; oy < to; ++oy) {
    for (unsigned ox = 0; ox < to; ++ox) {
      double sum[4] = {0, 0, 0, 0};
      double area = 0;
      // Edges of the output pixel in source coordinates. From 5 to 2 the ratio is 2.5, so the
      // first pixel spans 0 to 2.5 and takes source pixels 0 and 1 whole and half of pixel 2.
      const double y0 = oy * ratio, y1 = (oy + 1) * ratio;
      const double x0 = ox * ratio, x1 = (ox + 1) * ratio;
      // The cap at from keeps a rounding error in the last edge from reading past the image.
      for (auto sy = static_cast<unsigned>(y0); sy < std::min<double>(std::ceil(y1), from); ++sy) {
        const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (auto sx = static_cast<unsigned>(x0); sx < std::min<double>(std::ceil(x1), from);
             ++sx) {
          const double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
          const png_byte* p = &src[(std::size_t{sy} * from + sx) * 4];
          const double a = p[3] / 255.0;
          // Colour is weighted by opacity as well as area, so a fully transparent pixel adds none.
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c] * a;
          sum[3] += w * p[3];
          area += w;
        }
      }
      png_byte* q = &out[(std::size_t{oy} * to + ox) * 4];
      const double alpha = sum[3] / area;
      for (int c = 0; c < 3; ++c) {
        // Undoes the weighting by opacity, because the output is not premultiplied; a fully
        // transparent result would divide by zero and gets black instead.
        const double v = alpha > 0 ? sum[c] / area / (alpha / 255.0) : 0;
        q[c] = static_cast<png_byte>(std::clamp(std::lround(v), 0L, 255L));
      }
      q[3] = static_cast<png_byte>(std::clamp(std::lround(alpha), 0L, 255L));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icon_sizes in.png out_dir size...\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "icon_sizes: %s: %s\n", argv[1], image.message);
    return 1;
  }
  // scale takes one side length for both directions, so other shapes are refused.
  if (image.width != image.height) {
    std::fprintf(stderr, "icon_sizes: %s is not square\n", argv[1]);
    // Needed on this path because the read was begun but will not be finished.
    png_image_free(&image);
    return 1;
  }
  const unsigned from = image.width;
  // Must be set before the buffer is sized, as PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "icon_sizes: %s: %s\n", argv[1], image.message);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const unsigned to = static_cast<unsigned>(std::stoul(argv[i]));
    if (to == 0 || to > from) {
      std::fprintf(stderr, "icon_sizes: cannot make %u pixels from %u\n", to, from);
      return 1;
    }
    // At equal size the pixels are copied unscaled.
    const auto scaled = to == from ? pixels : scale(pixels, from, to);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = out.height = to;
    out.format = PNG_FORMAT_RGBA;
    const std::string path = std::string(argv[2]) + "/" + std::to_string(to) + ".png";
    if (!png_image_write_to_file(&out, path.c_str(), 0, scaled.data(), 0, nullptr)) {
      std::fprintf(stderr, "icon_sizes: %s: %s\n", path.c_str(), out.message);
      return 1;
    }
  }
  return 0;
}
