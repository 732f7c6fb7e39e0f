// Reading back the PNG files ecgconv writes, with libpng's reader, for the
// tests: the indices and palette as stored, no transformation.
#ifndef VEMLOT_TESTS_HOST_PNG_FILE_H
#define VEMLOT_TESTS_HOST_PNG_FILE_H

#include <png.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace png_file {

struct DecodedPng {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<png_color> palette;
  std::vector<std::vector<unsigned char>> rows;
};

// The PNG in `bytes`; `ok` false, with libpng's reason in `error`, when it
// does not decode.
DecodedPng DecodePng(const std::string &bytes);
// The PNG file at `path`, read whole first.
DecodedPng ReadPng(const std::string &path);

}  // namespace png_file

#endif
