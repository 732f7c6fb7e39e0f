// Whether two PNG files show the same picture, whatever their colour type:
// both read as RGBA through libpng, then compared pixel for pixel. For the
// thumbnail tests, where a desktop saves ecgconv's RGB thumbnail again in a
// type of its own (Tumbler writes RGBA).
//
//   same_png_pixels A.png B.png
//
// Status 0 when they match, 1 when they differ (saying where), 2 when one
// cannot be read.
#include <png.h>
#include <stdio.h>

#include <vector>

namespace {

struct Pixels {
  png_uint_32 width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

bool Read(const char *path, Pixels *pixels) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) {
    fprintf(stderr, "same_png_pixels: %s: %s\n", path, image.message);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  pixels->width = image.width;
  pixels->height = image.height;
  pixels->rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels->rgba.data(), 0, nullptr)) {
    fprintf(stderr, "same_png_pixels: %s: %s\n", path, image.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: same_png_pixels A.png B.png\n");
    return 2;
  }
  Pixels a, b;
  if (!Read(argv[1], &a) || !Read(argv[2], &b)) return 2;
  if (a.width != b.width || a.height != b.height) {
    printf("sizes differ: %u x %u and %u x %u\n", a.width, a.height, b.width, b.height);
    return 1;
  }
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    if (a.rgba[i] != b.rgba[i]) {
      size_t pixel = i / 4;
      printf("pixel %zu,%zu differs\n", pixel % a.width, pixel / a.width);
      return 1;
    }
  }
  printf("same pixels: %u x %u\n", a.width, a.height);
  return 0;
}
