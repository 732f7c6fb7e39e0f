/*
 * Decodes a PNG held in memory through libpng's callbacks into a plain struct; a file is read
 * whole first and takes the same path.
 */
#include "tests/host/png_file.h"

#include <string.h>

#include <fstream>
#include <sstream>

namespace png_file {

namespace {

struct MemoryReader {
  const std::string *bytes;
  size_t at;
};

}  // namespace

DecodedPng DecodePng(const std::string &bytes) {
  DecodedPng decoded;
  MemoryReader reader{&bytes, 0};
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &decoded,
      [](png_structp png, png_const_charp message) {
        // Copied before the jump, as the text may not outlive the call that raised it.
        static_cast<DecodedPng *>(png_get_error_ptr(png))->error = message;
        png_longjmp(png, 1);
      },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  // A libpng error below lands here with a nonzero value and skips the block, so `ok` stays false.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, [](png_structp png, png_bytep out, png_size_t length) {
      MemoryReader *from = static_cast<MemoryReader *>(png_get_io_ptr(png));
      // `at` never passes the size, so this cannot wrap: at 8 of 10 bytes, asking for 4 fails.
      if (from->bytes->size() - from->at < length) png_error(png, "read past the end");
      memcpy(out, from->bytes->data() + from->at, length);
      from->at += length;
    });
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    decoded.width = png_get_image_width(png, info);
    decoded.height = png_get_image_height(png, info);
    decoded.bit_depth = png_get_bit_depth(png, info);
    decoded.colour_type = png_get_color_type(png, info);
    png_colorp colours;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count)) decoded.palette.assign(colours, colours + count);
    png_bytepp rows = png_get_rows(png, info);
    for (uint32_t y = 0; y < decoded.height; ++y) decoded.rows.emplace_back(rows[y], rows[y] + decoded.width);
    decoded.ok = true;
  }
  // Frees libpng's rows and palette, hence the copies above.
  png_destroy_read_struct(&png, &info, nullptr);
  return decoded;
}

DecodedPng ReadPng(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // An unopenable file yields no bytes and fails with "read past the end".
  return DecodePng(bytes.str());
}

}  // namespace png_file
