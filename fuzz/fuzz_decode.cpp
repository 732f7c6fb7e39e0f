// The portable decoder on any picture bytes, palette bytes and layout: every
// index must be the oracle's, in the order and stride asked for.
//
// Input: byte 0 the layout (bit 0 bottom-up, bit 1 rows at multiples of 4,
// bit 2 a palette follows), byte 1 the palette's length in 4-byte units,
// then the palette, then the picture file.
#include <string.h>

#include "fuzz/fuzz_common.h"
#include "portable/decode.h"

namespace {

// Pictures larger than this are not decoded: the fuzzer would spend its time
// filling memory rather than finding faults.
const uint64_t kLargestBody = uint64_t(1) << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  bool bottom_up = data[0] & 1, aligned = data[0] & 2, with_palette = data[0] & 4;
  size_t palette_size = data[1] * 4u;
  if (palette_size > size - 2) palette_size = size - 2;
  const uint8_t *palette = data + 2;
  const uint8_t *file = palette + palette_size;
  size_t file_size = size - 2 - palette_size;

  TrailerInfo want = OracleTrailer(file, file_size);
  if (want.kind == TRAILER_IMAGE && PictureBodyBytes(want.width, want.height) > kLargestBody) return 0;
  EcgDecodeOptions options;
  options.order = bottom_up ? ECG_BOTTOM_UP : ECG_TOP_DOWN;
  options.row_alignment = aligned ? 4 : 1;
  EcgPicture picture;
  EcgResult result = EcgDecodeBytes(file, file_size, with_palette ? palette : nullptr, palette_size, options, &picture);

  if (want.kind != TRAILER_IMAGE) {
    FUZZ_CHECK(result == (want.kind == TRAILER_PALETTE ? ECG_IS_PALETTE : ECG_NOT_A_PICTURE), "wrong refusal");
    FUZZ_CHECK(picture.indices == nullptr, "memory kept after a refusal");
    return 0;
  }
  TrailerInfo palette_trailer = OracleTrailer(palette, palette_size);
  if (with_palette && palette_trailer.kind == TRAILER_IMAGE) {
    FUZZ_CHECK(result == ECG_NOT_A_PALETTE && picture.indices == nullptr, "a picture served as a palette");
    return 0;
  }
  FUZZ_CHECK(result == ECG_OK, "a picture was refused");
  FUZZ_CHECK(picture.width == want.width && picture.height == want.height, "size differs from the oracle");
  size_t stride = aligned ? (want.width + 3u) & ~3u : want.width;
  FUZZ_CHECK(picture.stride == stride, "stride differs from the layout asked for");
  uint64_t body = PictureBodyBytes(want.width, want.height);
  uint64_t in_file = file_size < body ? file_size : body;
  for (uint32_t y = 0; y < want.height; ++y) {
    const unsigned char *row = picture.indices + (bottom_up ? want.height - 1 - y : y) * stride;
    for (uint32_t x = 0; x < stride; ++x) {
      uint64_t at = static_cast<uint64_t>(y) * want.width + x;
      unsigned expected = x < want.width && at < in_file ? file[at] : 0;
      FUZZ_CHECK(row[x] == expected, "an index differs from the file");
    }
  }
  uint64_t body_in_file = file_size > TRAILER_BYTES ? file_size - TRAILER_BYTES : 0;
  uint32_t rows = want.width ? static_cast<uint32_t>(body_in_file / want.width < want.height ? body_in_file / want.width
                                                                                              : want.height)
                             : want.height;
  FUZZ_CHECK(picture.rows_in_file == rows, "rows in the file miscounted");
  if (!with_palette) {
    for (int i = 0; i < PALETTE_ENTRIES; ++i) {
      const PaletteColour &c = picture.palette.entries[i];
      FUZZ_CHECK(c.red == i && c.green == i && c.blue == i && c.reserved == 0, "no palette gives the grey ramp");
    }
  }
  EcgFreePicture(&picture);
  return 0;
}
