// The page's way into the portable decoder: plain C entry points for the
// worker's JavaScript, which can call functions and read memory but knows no
// C++ types. One picture is held at a time, from vemlot_decode until
// vemlot_release, while the worker copies its indices out.
#include <emscripten.h>
#include <string.h>

#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"

namespace {

EcgPicture picture;

// The worker sets Module.onRows to follow a decode; a non-zero answer stops it.
EM_JS(int, report_rows, (uint32_t done, uint32_t total), {
  return Module.onRows ? Module.onRows(done >>> 0, total >>> 0) : 0;
});

int ReportRows(void *, uint32_t done, uint32_t total) { return report_rows(done, total); }

void CopyColours(const PaletteTable &table, unsigned char rgb[PALETTE_ENTRIES * 3]) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    rgb[3 * i + 0] = table.entries[i].red;
    rgb[3 * i + 1] = table.entries[i].green;
    rgb[3 * i + 2] = table.entries[i].blue;
  }
}

}  // namespace

extern "C" {

// The kind of a file from its last min(size, 32) bytes (a TrailerKind);
// `size` gets the width and height of a picture or palette.
EMSCRIPTEN_KEEPALIVE int vemlot_classify(const unsigned char *tail, size_t tail_bytes, uint16_t size[2]) {
  TrailerInfo info = ClassifyTrailer(tail, tail_bytes);
  size[0] = info.width;
  size[1] = info.height;
  return info.kind;
}

// Decodes a whole picture file, top row first, one byte a pixel, with the
// palette file's colours (palette NULL: the grey ramp). An EcgResult.
EMSCRIPTEN_KEEPALIVE int vemlot_decode(const unsigned char *file, size_t file_bytes, const unsigned char *palette,
                                       size_t palette_bytes) {
  EcgFreePicture(&picture);
  EcgDecodeOptions options;
  options.progress = ReportRows;
  return EcgDecodeBytes(file, file_bytes, palette, palette ? palette_bytes : 0, options, &picture);
}

EMSCRIPTEN_KEEPALIVE unsigned vemlot_width() { return picture.width; }
EMSCRIPTEN_KEEPALIVE unsigned vemlot_height() { return picture.height; }
EMSCRIPTEN_KEEPALIVE uint32_t vemlot_rows_in_file() { return picture.rows_in_file; }
EMSCRIPTEN_KEEPALIVE const unsigned char *vemlot_indices() { return picture.indices; }

// The decoded picture's 256 colours as red, green, blue bytes.
EMSCRIPTEN_KEEPALIVE void vemlot_colours(unsigned char rgb[PALETTE_ENTRIES * 3]) { CopyColours(picture.palette, rgb); }

EMSCRIPTEN_KEEPALIVE void vemlot_release() { EcgFreePicture(&picture); }

// The grey ramp's 256 colours, which serve a picture without a palette.
EMSCRIPTEN_KEEPALIVE void vemlot_grey_ramp(unsigned char rgb[PALETTE_ENTRIES * 3]) {
  PaletteTable table;
  SetGreyRamp(&table);
  CopyColours(table, rgb);
}

// A palette file's 256 colours as red, green, blue bytes: 0, or 1 (nothing
// written) when the bytes are an ECG picture, which never serves as one.
EMSCRIPTEN_KEEPALIVE int vemlot_convert_palette(const unsigned char *file, size_t file_bytes,
                                                unsigned char rgb[PALETTE_ENTRIES * 3]) {
  PaletteTable table;
  if (ConvertPaletteFile(file, file_bytes, &table) != 0) return 1;
  CopyColours(table, rgb);
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char *vemlot_result_text(int result) {
  return EcgResultText(static_cast<EcgResult>(result));
}

}  // extern "C"
