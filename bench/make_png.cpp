// make_png KIND W H OUT: PNG files for the reader's memory benchmark.
//
//   rgb    a real RGB picture, 8 bits a channel: shaded bands with grain,
//          written a row at a time, so any size can be made in little memory
//   bomb   an RGBA header claiming W x H with one IDAT cut off after 300
//          bytes of a stream of blank rows, then IEND: a few hundred bytes
//          that claim W x H x 4
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

void PutBig32(std::vector<unsigned char> *out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<unsigned char>(value >> shift));
}

void PutChunk(std::vector<unsigned char> *png, const char *type, const std::vector<unsigned char> &data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  std::vector<unsigned char> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png->insert(png->end(), typed.begin(), typed.end());
  PutBig32(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

bool WriteBomb(uint32_t width, uint32_t height, FILE *out) {
  std::vector<unsigned char> png = {137, 80, 78, 71, 13, 10, 26, 10}, header;
  PutBig32(&header, width);
  PutBig32(&header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  PutChunk(&png, "IHDR", header);
  std::vector<unsigned char> rows(4 * (static_cast<size_t>(width) * 4 + 1), 0);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<unsigned char> deflated(size);
  if (compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) return false;
  deflated.resize(std::min<size_t>(size, 300));
  PutChunk(&png, "IDAT", deflated);
  PutChunk(&png, "IEND", {});
  return fwrite(png.data(), 1, png.size(), out) == png.size();
}

bool WriteRgb(uint32_t width, uint32_t height, FILE *out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, out);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(3 * static_cast<size_t>(width));
  unsigned seed = 1;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const unsigned grain = (seed >> 16) & 7;
      row[3 * x] = static_cast<unsigned char>(x * 255 / width + grain);
      row[3 * x + 1] = static_cast<unsigned char>(y * 255 / height + grain);
      row[3 * x + 2] = static_cast<unsigned char>(((x / 64 + y / 64) & 1) * 128 + grain);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string kind = argc == 5 ? argv[1] : "";
  if (kind != "rgb" && kind != "bomb") {
    fprintf(stderr, "usage: make_png rgb|bomb W H OUT\n");
    return 2;
  }
  FILE *out = fopen(argv[4], "wb");
  if (!out) return 1;
  const uint32_t width = static_cast<uint32_t>(atol(argv[2])), height = static_cast<uint32_t>(atol(argv[3]));
  const bool ok = kind == "rgb" ? WriteRgb(width, height, out) : WriteBomb(width, height, out);
  return fclose(out) == 0 && ok ? 0 : 1;
}
