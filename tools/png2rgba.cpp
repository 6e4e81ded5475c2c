// Build-time tool: decodes a PNG into raw 8-bit RGBA rows, top to bottom, so
// the program carries its icon already decoded. Fails unless the image has the
// expected size and every pixel is opaque.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: png2rgba in.png out.rgba width height\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "png2rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  const auto want_w = std::stoul(argv[3]);
  const auto want_h = std::stoul(argv[4]);
  if (image.width != want_w || image.height != want_h) {
    std::fprintf(stderr, "png2rgba: %s is %ux%u, expected %lux%lu\n", argv[1], image.width,
                 image.height, want_w, want_h);
    png_image_free(&image);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "png2rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 255) {
      std::fprintf(stderr, "png2rgba: %s has a pixel that is not fully opaque\n", argv[1]);
      return 1;
    }
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(pixels.data(), 1, pixels.size(), out) != pixels.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "png2rgba: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
