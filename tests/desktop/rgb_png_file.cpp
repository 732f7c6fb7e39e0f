#include "tests/desktop/rgb_png_file.h"

#include <png.h>

bool ReadRgbPng(const std::string &path, RgbImage *image, std::string *error) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path.c_str())) {
    png.format = PNG_FORMAT_RGB;
    image->width = png.width;
    image->height = png.height;
    image->pixels.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) return true;
  }
  if (error) *error = path + ": " + png.message;
  png_image_free(&png);
  return false;
}

bool WriteRgbPng(const std::string &path, const RgbImage &image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}
