#include "tools/ecgconv/png_reader.h"

#include <errno.h>
#include <png.h>
#include <string.h>

#include <new>

namespace {

// libpng reports through this rather than printing; the first error's words are kept.
struct ReadState {
  FILE *file;
  std::string error;
};

void OnError(png_structp png, png_const_charp message) {
  ReadState *state = static_cast<ReadState *>(png_get_error_ptr(png));
  if (state->error.empty()) state->error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, size_t length) {
  ReadState *state = static_cast<ReadState *>(png_get_io_ptr(png));
  if (fread(data, 1, length, state->file) == length) return;
  state->error = ferror(state->file) ? std::string("cannot be read: ") + strerror(errno) : "ends before the picture does";
  png_error(png, state->error.c_str());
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

// The parts of the reading that libpng may leave by longjmp, each in a
// function of its own with no object alive across a libpng call, so leaving
// skips no destructor.
bool ReadHeader(png_structp png, png_infop info, PngPixels *pixels, size_t *channels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  int colour_type = png_get_color_type(png, info), bit_depth = png_get_bit_depth(png, info);
  bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (width > PNG_READER_LARGEST_SIDE || height > PNG_READER_LARGEST_SIDE) {
    static_cast<ReadState *>(png_get_error_ptr(png))->error =
        "is " + std::to_string(width) + " x " + std::to_string(height) +
        " pixels; an ECG picture is at most 65535 wide and 65535 high";
    return false;
  }
  pixels->width = static_cast<uint16_t>(width);
  pixels->height = static_cast<uint16_t>(height);
  pixels->kind = Describe(colour_type, bit_depth, has_trns);
  png_set_expand(png);  // indexed and low-depth grey to 8 bits, tRNS to alpha
  png_set_gray_to_rgb(png);
  png_set_scale_16(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *channels = png_get_channels(png, info);
  return true;
}

bool ReadImage(png_structp png, png_bytep *pointers) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, pointers);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool ReadPng(FILE *file, const uint8_t background[3], PngPixels *pixels, std::string *error) {
  // The signature is checked here so that a short file that is no PNG at
  // all is called that, not a PNG cut short.
  unsigned char signature[8];
  if (fread(signature, 1, sizeof signature, file) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0) {
    *error = ferror(file) ? std::string("cannot be read: ") + strerror(errno) : "not a PNG file";
    return false;
  }
  ReadState state{file, ""};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "too large for the memory available";
    return false;
  }
  png_set_read_fn(png, &state, OnRead);
  png_set_sig_bytes(png, 8);
  // A damaged chunk fails the file rather than being passed over.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  std::vector<uint8_t> rows;
  std::vector<png_bytep> pointers;
  size_t channels = 0;
  bool ok = ReadHeader(png, info, pixels, &channels);
  if (ok) {
    try {
      size_t row_bytes = channels * pixels->width;
      rows.resize(row_bytes * pixels->height);
      pointers.resize(pixels->height);
      for (size_t y = 0; y < pixels->height; ++y) pointers[y] = rows.data() + y * row_bytes;
      pixels->rgb.resize(3 * static_cast<size_t>(pixels->width) * pixels->height);
    } catch (const std::bad_alloc &) {
      state.error = "too large for the memory available";
      ok = false;
    }
  }
  ok = ok && ReadImage(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    *error = state.error.empty() ? "cannot be read as a PNG" : state.error;
    pixels->rgb.clear();
    return false;
  }
  pixels->transparent = false;
  const size_t count = static_cast<size_t>(pixels->width) * pixels->height;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *from = &rows[channels * i];
    uint8_t *to = &pixels->rgb[3 * i];
    if (channels == 4) {
      for (int c = 0; c < 3; ++c) to[c] = Over(from[c], from[3], background[c]);
      pixels->transparent = pixels->transparent || from[3] != 255;
    } else {
      memcpy(to, from, 3);
    }
  }
  return true;
}
