// Build-time tool: decodes a PNG into raw 8-bit RGBA rows, top to bottom, so
// the program carries its icon already decoded, and writes smaller copies
// scaled the way the program scales. Fails unless the image has the expected
// size and every pixel is opaque.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/icon_scale.hpp"

namespace {

bool write_file(const char* path, const std::vector<png_byte>& bytes) {
  std::FILE* out = std::fopen(path, "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "png2rgba: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: png2rgba in.png out.rgba width height [size copy.rgba]...\n");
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
  if (!write_file(argv[2], pixels)) return 1;
  for (int i = 5; i + 1 < argc; i += 2) {
    const auto size = static_cast<std::uint32_t>(std::stoul(argv[i]));
    if (size == 0 || size > image.width || size > image.height) {
      std::fprintf(stderr, "png2rgba: a copy cannot be %s pixels\n", argv[i]);
      return 1;
    }
    if (!write_file(argv[i + 1],
                    korvel::support::scale_rgba(image.width, image.height, pixels, size)))
      return 1;
  }
  return 0;
}
