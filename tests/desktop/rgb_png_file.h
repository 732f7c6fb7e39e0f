// PNG files as red, green and blue bytes, whatever their colour type, for
// the desktop tests that compare what a loader or a screen shows with
// ecgconv's PNG.
#ifndef VEMLOT_TESTS_DESKTOP_RGB_PNG_FILE_H
#define VEMLOT_TESTS_DESKTOP_RGB_PNG_FILE_H

#include <stdint.h>

#include <string>
#include <vector>

struct RgbImage {
  uint32_t width = 0, height = 0;
  std::vector<unsigned char> pixels;  // width x height x 3, top row first
};

// The PNG file at `path`; false, with libpng's reason in `*error` when not
// NULL, when it cannot be read.
bool ReadRgbPng(const std::string &path, RgbImage *image, std::string *error = nullptr);
// Writes `image` to `path` as an RGB PNG; false when it cannot.
bool WriteRgbPng(const std::string &path, const RgbImage &image);

#endif
