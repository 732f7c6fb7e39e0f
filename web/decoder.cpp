// The page's way into the portable decoder and the imaging library's PNG
// writer: plain C entry points for the worker's JavaScript, which can call
// functions and read memory but knows no C++ types. One picture is held at a
// time, from vemlot_decode until vemlot_release, while the worker copies its
// indices out.
#include <emscripten.h>

#include <string>

#include "format/palette.h"
#include "format/trailer.h"
#include "imaging/png_writer.h"
#include "imaging/result.h"
#include "portable/decode.h"
#include "progutil/open_container.h"

namespace {

EcgPicture picture;

// The worker sets Module.onRows to follow a decode; a non-zero answer stops it.
EM_JS(int, report_rows, (uint32_t done, uint32_t total), {
  return Module.onRows ? Module.onRows(done >>> 0, total >>> 0) : 0;
});

int ReportRows(void *, uint32_t done, uint32_t total) { return report_rows(done, total); }

// The PNG writer's bytes go straight to the worker (Module.onPngBytes), which
// gathers them for a Blob: no second copy of the file in this memory.
EM_JS(int, take_png_bytes, (const unsigned char *bytes, size_t count), {
  return Module.onPngBytes(bytes >>> 0, count >>> 0);
});

int TakePngBytes(void *, const unsigned char *bytes, size_t count) { return take_png_bytes(bytes, count); }

// The name among `names` that ecgconv's lookup opens for `wanted`: the exact
// name, else the decoder's choice among those that differ only in case; -1
// for none.
long FindName(const std::string &wanted, const char *const *names, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (wanted == names[i]) return static_cast<long>(i);
  }
  return EcgChooseNameIgnoringCase(wanted.c_str(), names, count);
}

// The name the lookup looks for at `step` beside a picture: 0 its
// companion, 1 the folder's default.
std::string PaletteName(const char *picture_name, int step) {
  return step == 0 ? EcgCompanionPath(picture_name) : EcgDefaultPalettePath(picture_name);
}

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
// A damaged file, whose bytes end before the rows its trailer claims, costs
// what its bytes are worth: only the rows they reach are held
// (vemlot_held_rows), the rest being index 0; a 132-byte file claiming
// 40000 x 40000 takes one row, not 1.6 GB.
EMSCRIPTEN_KEEPALIVE int vemlot_decode(const unsigned char *file, size_t file_bytes, const unsigned char *palette,
                                       size_t palette_bytes) {
  EcgFreePicture(&picture);
  EcgDecodeOptions options;
  options.progress = ReportRows;
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  return EcgDecodeBytes(file, file_bytes, palette, palette ? palette_bytes : 0, options, &picture);
}

EMSCRIPTEN_KEEPALIVE unsigned vemlot_width() { return picture.width; }
EMSCRIPTEN_KEEPALIVE unsigned vemlot_height() { return picture.height; }
EMSCRIPTEN_KEEPALIVE uint32_t vemlot_rows_in_file() { return picture.rows_in_file; }
// The rows held from vemlot_indices: the height, or fewer for a damaged file.
EMSCRIPTEN_KEEPALIVE unsigned vemlot_held_rows() { return picture.height - picture.rows_left_out; }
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

// The imaging library's words for result `result` (ImagingResult), in
// English; the page translates them by the names vemlot_constants gives.
EMSCRIPTEN_KEEPALIVE const char *vemlot_imaging_result_text(int result) {
  return ImagingResultText(static_cast<ImagingResult>(result));
}

// The names vemlot_pair looks for, in turn, beside the picture named
// `picture_name` (UTF-8): its companion (EcgCompanionPath), then the
// folder's default (EcgDefaultPalettePath). `step` 0 or 1; static storage,
// valid until the next call. A caller with a folder of many files hands
// vemlot_pair only those named as these are, ignoring the case of ASCII
// letters, since no other can match: pairing then grows with the files, not
// with the pictures times the files.
EMSCRIPTEN_KEEPALIVE const char *vemlot_pair_name(const char *picture_name, int step) {
  static std::string name;
  name = PaletteName(picture_name, step);
  return name.c_str();
}

// Which of the `count` files `names` (UTF-8, NUL-ended; files of one
// folder, any with the same name listed latest first) colours the picture
// named `picture_name`, by ecgconv's lookup beside a picture: the companion,
// else the folder's default (vemlot_pair_name), each found as FindName finds
// it; a name found whose `serves` is 0 (a picture, a file that cannot be
// read) ends that step, as a file that fails to load does there. Returns
// its index, or -1 for the grey ramp; `source` gets the PaletteSource.
EMSCRIPTEN_KEEPALIVE int vemlot_pair(const char *picture_name, const char *const *names, uint32_t count,
                                     const unsigned char *serves, int *source) {
  const std::string steps[] = {PaletteName(picture_name, 0), PaletteName(picture_name, 1)};
  const PaletteSource sources[] = {PALETTE_FROM_COMPANION, PALETTE_FROM_DEFAULT};
  for (int step = 0; step < 2; ++step) {
    long found = FindName(steps[step], names, count);
    if (found >= 0 && serves[found]) {
      *source = sources[step];
      return static_cast<int>(found);
    }
  }
  *source = PALETTE_NOT_FOUND;
  return -1;
}

// The numbers of the results, file kinds, palette sources, kinds of
// container and the imaging library's results, under the names the page
// uses, as JSON: the page takes them from here rather than keeping a copy.
EMSCRIPTEN_KEEPALIVE const char *vemlot_constants() {
#define VEMLOT_NUMBER(name, value) "\"" name "\": " + std::to_string(value)
  static const std::string json =
      std::string("{\"results\": {") + VEMLOT_NUMBER("OK", ECG_OK) + ", " +
      VEMLOT_NUMBER("NOT_A_PICTURE", ECG_NOT_A_PICTURE) + ", " + VEMLOT_NUMBER("IS_PALETTE", ECG_IS_PALETTE) + ", " +
      VEMLOT_NUMBER("READ_FAILED", ECG_READ_FAILED) + ", " + VEMLOT_NUMBER("TOO_LARGE", ECG_TOO_LARGE) + ", " +
      VEMLOT_NUMBER("NOT_A_PALETTE", ECG_NOT_A_PALETTE) + "}, \"kinds\": {" +
      VEMLOT_NUMBER("UNREADABLE", TRAILER_NO_FILE) + ", " + VEMLOT_NUMBER("PICTURE", TRAILER_IMAGE) + ", " +
      VEMLOT_NUMBER("PALETTE", TRAILER_PALETTE) + ", " + VEMLOT_NUMBER("OTHER", TRAILER_OTHER) + "}, \"sources\": {" +
      VEMLOT_NUMBER("companion", PALETTE_FROM_COMPANION) + ", " + VEMLOT_NUMBER("default", PALETTE_FROM_DEFAULT) + ", " +
      VEMLOT_NUMBER("none", PALETTE_NOT_FOUND) + "}, \"containers\": {" + VEMLOT_NUMBER("NONE", CONTAINER_NONE) +
      ", " + VEMLOT_NUMBER("DISK_IMAGE", CONTAINER_DISK_IMAGE) + ", " + VEMLOT_NUMBER("ARCHIVE", CONTAINER_ARCHIVE) +
      "}, \"imaging\": {" + VEMLOT_NUMBER("OK", IMAGING_OK) + ", " + VEMLOT_NUMBER("NO_PIXELS", IMAGING_NO_PIXELS) +
      ", " + VEMLOT_NUMBER("TOO_LARGE", IMAGING_TOO_LARGE) + ", " + VEMLOT_NUMBER("WRITE_FAILED", IMAGING_WRITE_FAILED) +
      ", " + VEMLOT_NUMBER("READ_FAILED", IMAGING_READ_FAILED) + ", " + VEMLOT_NUMBER("NOT_PNG", IMAGING_NOT_PNG) + ", " +
      VEMLOT_NUMBER("PNG_CUT_SHORT", IMAGING_PNG_CUT_SHORT) + ", " + VEMLOT_NUMBER("PNG_DAMAGED", IMAGING_PNG_DAMAGED) +
      ", " + VEMLOT_NUMBER("PNG_TOO_LARGE", IMAGING_PNG_TOO_LARGE) + "}}";
#undef VEMLOT_NUMBER
  return json.c_str();
}

// Writes the picture `width` x `rows` (top row first, one byte a pixel)
// with the colours `rgb` (256 red, green, blue triples) as ecgconv writes
// its PNG by default (PNG_EFFORT_NORMAL), its bytes to Module.onPngBytes.
// A damaged picture is given as the rows its file's bytes reach, the rows
// vemlot_decode holds: its PNG is those rows, as ecgconv's default PNG of a
// damaged file is, so that saving it costs what its bytes are worth. The
// writer's ImagingResult: IMAGING_OK, or its refusal (its words from
// vemlot_imaging_result_text), IMAGING_TOO_LARGE for the memory. `indices`
// stays the caller's.
EMSCRIPTEN_KEEPALIVE int vemlot_png(const unsigned char *indices, unsigned width, unsigned rows,
                                    const unsigned char rgb[PALETTE_ENTRIES * 3]) {
  EcgPicture picture;
  picture.width = static_cast<uint16_t>(width);
  picture.height = static_cast<uint16_t>(rows);
  picture.stride = width;
  picture.indices = const_cast<unsigned char *>(indices);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    picture.palette.entries[i].red = rgb[3 * i + 0];
    picture.palette.entries[i].green = rgb[3 * i + 1];
    picture.palette.entries[i].blue = rgb[3 * i + 2];
    picture.palette.entries[i].reserved = 0;
  }
  const PngSink sink = {TakePngBytes, nullptr};
  const ImagingResult result = WriteIndexedPng(sink, picture, PNG_EFFORT_NORMAL);
  picture.indices = nullptr;  // never the picture's to free
  return result;
}

}  // extern "C"
