#include "imaging/png_reader.h"

#include <errno.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

// libpng reports through this rather than printing. The first failure is
// kept: a refusal of ours (the source, the size, the memory) as its result,
// libpng's own as its words.
struct ReadState {
  PngSource source;
  ImagingResult result = IMAGING_OK;
  int source_error = 0;
  std::string libpng_words;
};

void OnError(png_structp png, png_const_charp message) {
  ReadState *state = static_cast<ReadState *>(png_get_error_ptr(png));
  if (state->result == IMAGING_OK) {
    state->result = IMAGING_PNG_DAMAGED;
    state->libpng_words = message;
  }
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Reads exactly `count` bytes, or says why not: 0, or the source's errno
// value, with `*got` short at the end of the PNG.
int ReadFully(const PngSource &source, unsigned char *to, size_t count, size_t *got) {
  *got = 0;
  while (*got < count) {
    size_t read = 0;
    int error = source.read(source.context, to + *got, count - *got, &read);
    if (error != 0) return error;
    if (read == 0) break;
    *got += read;
  }
  return 0;
}

void OnRead(png_structp png, png_bytep data, size_t length) {
  ReadState *state = static_cast<ReadState *>(png_get_io_ptr(png));
  size_t got = 0;
  int error = ReadFully(state->source, data, length, &got);
  if (error == 0 && got == length) return;
  if (state->result == IMAGING_OK) {
    state->result = error != 0 ? IMAGING_READ_FAILED : IMAGING_PNG_CUT_SHORT;
    state->source_error = error;
  }
  png_longjmp(png, 1);
}

// Marks a refusal of ours, unless another came first.
bool Refuse(png_structp png, ImagingResult result) {
  ReadState *state = static_cast<ReadState *>(png_get_error_ptr(png));
  if (state->result == IMAGING_OK) state->result = result;
  return false;
}

struct BytesInMemory {
  const unsigned char *bytes;
  size_t size, at;
};

int ReadFromMemory(void *context, unsigned char *to, size_t count, size_t *got) {
  BytesInMemory *memory = static_cast<BytesInMemory *>(context);
  *got = std::min(count, memory->size - memory->at);
  if (*got > 0) memcpy(to, memory->bytes + memory->at, *got);
  memory->at += *got;
  return 0;
}

std::string Describe(int colour_type, int bit_depth, bool has_trns) {
  std::string kind;
  switch (colour_type) {
    case PNG_COLOR_TYPE_PALETTE:
      kind = "indexed";
      break;
    case PNG_COLOR_TYPE_GRAY:
      kind = "grey";
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      kind = "grey with alpha";
      break;
    case PNG_COLOR_TYPE_RGB:
      kind = "RGB";
      break;
    default:
      kind = "RGB with alpha";
  }
  if (has_trns) kind += " with a transparent colour";
  return kind + ", " + std::to_string(bit_depth) + (bit_depth == 1 ? " bit" : " bits");
}

uint8_t Over(uint8_t value, uint8_t alpha, uint8_t background) {
  return static_cast<uint8_t>((value * alpha + background * (255 - alpha) + 127) / 255);
}

// Makes room for `rows` rows of `row_bytes` in `bytes`, doubling what it holds
// (up to `all_rows`) so that rows arriving one by one cost few moves.
bool HoldRows(PixelBytes *bytes, size_t row_bytes, size_t rows, size_t all_rows) {
  if (bytes->size() >= rows * row_bytes) return true;
  size_t held = bytes->size() / row_bytes;
  return bytes->Resize(std::min(all_rows, std::max(rows, 2 * held)) * row_bytes);
}

// Lays one row of `channels` (3, or 4 with alpha) over the background into `rgb`;
// true when some pixel was not opaque. `from` may be `rgb` itself, read ahead of writing.
bool Composite(const uint8_t *from, size_t channels, size_t width, const uint8_t background[3], uint8_t *rgb) {
  if (channels == 3) {
    if (from != rgb) memcpy(rgb, from, 3 * width);
    return false;
  }
  bool transparent = false;
  for (size_t x = 0; x < width; ++x, from += 4, rgb += 3) {
    const uint8_t alpha = from[3];
    for (int c = 0; c < 3; ++c) rgb[c] = Over(from[c], alpha, background[c]);
    transparent = transparent || alpha != 255;
  }
  return transparent;
}

// What the header tells the reading of the rows.
struct RowLayout {
  size_t channels = 0;  // of libpng's output: 1 (an index), 3, or 4 with alpha
  int passes = 1;
  uint8_t alpha[256];   // of each palette entry: tRNS's, else 255
};

// The PLTE, where the PNG has one, each entry laid over the background as
// the pixels showing it are.
void KeepPalette(png_structp png, png_infop info, const uint8_t background[3], PngPixels *pixels,
                 RowLayout *layout) {
  memset(layout->alpha, 255, sizeof layout->alpha);
  pixels->palette_entries = 0;
  png_colorp entries = nullptr;
  int count = 0;
  if (!png_get_PLTE(png, info, &entries, &count) || count <= 0) return;
  png_bytep alphas = nullptr;
  int alpha_count = 0;
  // An RGB picture's tRNS is one colour, not alphas of entries.
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
      png_get_tRNS(png, info, &alphas, &alpha_count, nullptr) && alphas) {
    memcpy(layout->alpha, alphas, std::min(alpha_count, 256));
  }
  pixels->palette_entries = static_cast<unsigned>(std::min(count, 256));
  for (unsigned i = 0; i < pixels->palette_entries; ++i) {
    const uint8_t rgba[4] = {entries[i].red, entries[i].green, entries[i].blue, layout->alpha[i]};
    Composite(rgba, 4, 1, background, pixels->palette + 3 * i);
  }
}

// The parts of the reading that libpng may leave by longjmp, each in a
// function of its own with no object alive across a libpng call, so leaving
// skips no destructor.
bool ReadHeader(png_structp png, png_infop info, const uint8_t background[3], PngPixels *pixels,
                RowLayout *layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int colour_type = png_get_color_type(png, info), bit_depth = png_get_bit_depth(png, info);
  bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  pixels->claimed_width = width;
  pixels->claimed_height = height;
  if (width > PNG_READER_LARGEST_SIDE || height > PNG_READER_LARGEST_SIDE) return Refuse(png, IMAGING_PNG_TOO_LARGE);
  pixels->width = static_cast<uint16_t>(width);
  pixels->height = static_cast<uint16_t>(height);
  pixels->kind = Describe(colour_type, bit_depth, has_trns);
  KeepPalette(png, info, background, pixels, layout);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    // The indices as stored, a byte each, so that the picture can keep its
    // own order; its pixels are made from them and the palette.
    png_set_packing(png);
  } else {
    png_set_expand(png);  // low-depth grey to 8 bits, tRNS to alpha
    png_set_gray_to_rgb(png);
    png_set_scale_16(png);
  }
  layout->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout->channels = png_get_channels(png, info);
  return true;
}

bool ReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool ReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

// The rows of a picture stored in order, each composited as it arrives, so
// only one row of libpng's output is held beside the picture.
bool ReadRowsInOrder(png_structp png, size_t channels, const uint8_t background[3], PngPixels *pixels) {
  const size_t width = pixels->width, height = pixels->height;
  PixelBytes row;
  for (size_t y = 0; y < height; ++y) {
    if ((y == 0 && !row.Resize(channels * width)) || !HoldRows(&pixels->rgb, 3 * width, y + 1, height)) {
      return Refuse(png, IMAGING_TOO_LARGE);
    }
    if (!ReadRow(png, row.data())) return false;
    pixels->transparent |= Composite(row.data(), channels, width, background, pixels->rgb.data() + 3 * width * y);
  }
  return true;
}

// An interlaced picture comes in seven passes over the whole picture, each
// filling in pixels of rows already begun, so its rows are gathered whole as
// libpng gives them and composited at the end, in place.
bool ReadInterlacedRows(png_structp png, int passes, size_t channels, const uint8_t background[3],
                        PngPixels *pixels) {
  const size_t width = pixels->width, height = pixels->height, row_bytes = channels * width;
  PixelBytes &rows = pixels->rgb;
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t y = 0; y < height; ++y) {
      // libpng asks for every row in every pass but fills only the pass's
      // own, so only those need room: a cut-off first pass holds at most
      // eight rows for each one it decoded. Each pixel is set by exactly one
      // pass, so the rows need no clearing.
      const bool in_pass = PNG_ROW_IN_INTERLACE_PASS(y, pass);
      if (in_pass && !HoldRows(&rows, row_bytes, y + 1, height)) {
        return Refuse(png, IMAGING_TOO_LARGE);
      }
      if (!ReadRow(png, in_pass ? rows.data() + row_bytes * y : nullptr)) return false;
    }
  }
  for (size_t y = 0; y < height; ++y) {
    pixels->transparent |=
        Composite(rows.data() + row_bytes * y, channels, width, background, rows.data() + 3 * width * y);
  }
  return channels == 3 || rows.Resize(3 * width * height);
}

// An indexed picture's indices, gathered whole (in one pass or seven), then
// its pixels made from them: an entry's colour is the same in every pixel,
// so the pixels are the palette's and nothing else.
bool ReadIndexedRows(png_structp png, const RowLayout &layout, PngPixels *pixels) {
  const size_t width = pixels->width, height = pixels->height;
  for (int pass = 0; pass < layout.passes; ++pass) {
    for (size_t y = 0; y < height; ++y) {
      const bool in_pass = layout.passes == 1 || PNG_ROW_IN_INTERLACE_PASS(y, pass);
      if (in_pass && !HoldRows(&pixels->indices, width, y + 1, height)) {
        return Refuse(png, IMAGING_TOO_LARGE);
      }
      if (!ReadRow(png, in_pass ? pixels->indices.data() + width * y : nullptr)) return false;
    }
  }
  if (!pixels->rgb.Resize(3 * width * height)) {
    return Refuse(png, IMAGING_TOO_LARGE);
  }
  // An index past the PLTE shows black, as libpng's expansion shows it.
  uint8_t colours[3 * 256] = {};
  memcpy(colours, pixels->palette, 3 * pixels->palette_entries);
  const uint8_t *index = pixels->indices.data();
  uint8_t *rgb = pixels->rgb.data();
  for (size_t p = 0; p < width * height; ++p, rgb += 3) {
    memcpy(rgb, colours + 3 * index[p], 3);
    pixels->transparent |= index[p] < pixels->palette_entries && layout.alpha[index[p]] != 255;
  }
  return true;
}

}  // namespace

ImagingResult ReadPng(const PngSource &source, const uint8_t background[3], PngPixels *pixels) {
  pixels->rgb.clear();
  pixels->indices.clear();
  pixels->transparent = false;
  pixels->claimed_width = pixels->claimed_height = 0;
  pixels->libpng_words.clear();
  // The signature is checked here so that a short file that is no PNG at
  // all is called that, not a PNG cut short.
  unsigned char signature[8];
  size_t got = 0;
  int error = ReadFully(source, signature, sizeof signature, &got);
  if (error != 0) {
    errno = error;
    return IMAGING_READ_FAILED;
  }
  if (got != sizeof signature || png_sig_cmp(signature, 0, 8) != 0) return IMAGING_NOT_PNG;
  ReadState state;
  state.source = source;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return IMAGING_TOO_LARGE;
  }
  png_set_read_fn(png, &state, OnRead);
  png_set_sig_bytes(png, 8);
  // A damaged chunk fails the file rather than being passed over.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  RowLayout layout;
  bool ok = ReadHeader(png, info, background, pixels, &layout);
  if (ok) {
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
      ok = ReadIndexedRows(png, layout, pixels);
    } else if (layout.passes > 1) {
      ok = ReadInterlacedRows(png, layout.passes, layout.channels, background, pixels);
    } else {
      ok = ReadRowsInOrder(png, layout.channels, background, pixels);
    }
  }
  ok = ok && ReadEnd(png);
  png_destroy_read_struct(&png, &info, nullptr);
  if (ok) return IMAGING_OK;
  pixels->rgb.clear();
  pixels->indices.clear();
  pixels->libpng_words = state.libpng_words;
  if (state.result == IMAGING_READ_FAILED) errno = state.source_error;
  return state.result == IMAGING_OK ? IMAGING_PNG_DAMAGED : state.result;
}

ImagingResult ReadPngBytes(const unsigned char *bytes, size_t size, const uint8_t background[3], PngPixels *pixels) {
  BytesInMemory memory = {bytes, size, 0};
  return ReadPng(PngSource{ReadFromMemory, &memory}, background, pixels);
}

std::string PngReadFailureText(ImagingResult result, const PngPixels &pixels) {
  switch (result) {
    case IMAGING_PNG_DAMAGED:
      if (!pixels.libpng_words.empty()) return pixels.libpng_words;
      break;
    case IMAGING_PNG_TOO_LARGE:
      return "is " + std::to_string(pixels.claimed_width) + " x " + std::to_string(pixels.claimed_height) +
             " pixels; " + ImagingResultText(result);
    default:
      break;
  }
  return ImagingFailureText(result);
}

bool PixelBytes::Resize(size_t bytes) {
  void *moved = realloc(bytes_.get(), bytes ? bytes : 1);
  if (!moved) return false;
  bytes_.release();
  bytes_.reset(static_cast<uint8_t *>(moved));
  size_ = bytes;
  return true;
}

void PixelBytes::Free::operator()(uint8_t *bytes) const { free(bytes); }
