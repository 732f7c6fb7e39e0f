// The encoder, from PNG files as ecgconv reads them or from raw pixels, with
// any options: it never crashes, and what it makes always decodes, through
// the portable decoder, to a picture of the stated size whose every index
// has a palette entry.
//
// Input: byte 0 options (bits 0-1 the dither, 3 counting as diffusion; bit 2
// map onto a given palette; bit 3 raw pixels rather than a PNG), byte 1 the
// colours less one (at least 2), byte 2 the given palette's entries less one.
// Then for a given palette 2 bytes a word, cycled from what follows. Raw
// pixels: byte 3 width less one, byte 4 height less one, then the pixels,
// cycled. Otherwise the rest is a PNG file.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "format/file_layout.h"
#include "fuzz/fuzz_common.h"
#include "imaging/png_reader.h"
#include "portable/decode.h"

namespace {

int AppendBytes(void *context, const unsigned char *bytes, size_t count) {
  std::vector<unsigned char> *file = static_cast<std::vector<unsigned char> *>(context);
  file->insert(file->end(), bytes, bytes + count);
  return 0;
}

// Pictures a fuzzer runs through quickly; larger ones are left alone, as
// their declared size is all that differs.
const uint64_t kLargestPixels = 1u << 14;

uint32_t Big32(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

bool ReadPngOf(const uint8_t *data, size_t size, PngPixels *pixels) {
  // libpng takes the size from IHDR, the first chunk, at a fixed place.
  if (size >= 24 && memcmp(data + 12, "IHDR", 4) == 0 &&
      static_cast<uint64_t>(Big32(data + 16)) * Big32(data + 20) > kLargestPixels) {
    return false;
  }
  const uint8_t background[3] = {0x12, 0x34, 0x56};
  const ImagingResult result = ReadPngBytes(data, size, background, pixels);
  const bool ok = result == IMAGING_OK;
  FUZZ_CHECK(ok || result == IMAGING_NOT_PNG || result == IMAGING_PNG_CUT_SHORT || result == IMAGING_PNG_DAMAGED ||
                 result == IMAGING_PNG_TOO_LARGE || result == IMAGING_TOO_LARGE,
             "a PNG refused with a result the reader does not give for bytes in memory");
  FUZZ_CHECK(result != IMAGING_PNG_DAMAGED || !pixels->libpng_words.empty(), "a damaged PNG without libpng's words");
  FUZZ_CHECK(!ok || pixels->rgb.size() == 3u * pixels->width * pixels->height, "pixels of the wrong size");
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  EncoderOptions options;
  const unsigned dither = data[0] & 3;
  options.dither = dither == 0 ? ENCODER_DITHER_NONE : dither == 1 ? ENCODER_DITHER_ORDERED : ENCODER_DITHER_DIFFUSION;
  options.colours = data[1] + 1u < 2 ? 2 : data[1] + 1u;
  const bool raw = data[0] & 8;
  std::vector<uint16_t> given;
  const uint8_t *rest = data + 3;
  size_t rest_size = size - 3;
  if (data[0] & 4) {
    for (unsigned i = 0; i <= data[2]; ++i) {
      given.push_back(rest_size >= 2 ? static_cast<uint16_t>(rest[(2 * i) % (rest_size - 1)] << 8 |
                                                             rest[(2 * i + 1) % rest_size])
                                     : static_cast<uint16_t>(i * 0x0843u));
    }
    options.palette = given.data();
    options.palette_entries = static_cast<unsigned>(given.size());
  }

  PngPixels pixels;
  if (raw) {
    if (rest_size < 2) return 0;
    pixels.width = static_cast<uint16_t>(rest[0] % 128 + 1);
    pixels.height = static_cast<uint16_t>(rest[1] % 128 + 1);
    const uint8_t *values = rest + 2;
    size_t count = rest_size - 2;
    if (!pixels.rgb.Resize(3u * pixels.width * pixels.height)) return 0;
    for (size_t i = 0; i < pixels.rgb.size(); ++i) pixels.rgb[i] = count ? values[i % count] : 0;
  } else if (!ReadPngOf(rest, rest_size, &pixels)) {
    return 0;
  }

  std::vector<unsigned char> indices(static_cast<size_t>(pixels.width) * pixels.height);
  EncodedPalette palette;
  EncoderSurvey survey, surveyed;
  EncoderResult result =
      EncodePicture(pixels.rgb.data(), pixels.width, pixels.height, options, indices.data(), &palette, &survey);
  FUZZ_CHECK(result == ENCODER_OK, "the encoder refused valid options");
  FUZZ_CHECK(SurveyPicture(pixels.rgb.data(), pixels.width, pixels.height, options, &surveyed) == ENCODER_OK &&
                 surveyed.method == survey.method && surveyed.exact == survey.exact &&
                 surveyed.colours == survey.colours && surveyed.entries == survey.entries &&
                 survey.entries == palette.entries,
             "the survey and the encoding disagree");
  const unsigned limit = options.palette ? options.palette_entries : options.colours;
  FUZZ_CHECK(palette.entries <= limit && (palette.entries > 0 || indices.empty()), "palette of the wrong size");
  for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
    FUZZ_CHECK((palette.words[i] & 1) == 0, "a colour word with bit 0 set");
    FUZZ_CHECK(i < palette.entries || palette.words[i] == 0, "an unused entry not black");
  }

  // The files as ecgconv writes them, decoded as any front end decodes them.
  std::vector<unsigned char> picture_file, palette_file;
  FUZZ_CHECK(WritePictureFile(indices.data(), pixels.width, pixels.height, AppendBytes, &picture_file) == 0 &&
                 WritePaletteFile(palette.words, AppendBytes, &palette_file) == 0,
             "the file writers failed");
  EcgPicture decoded;
  FUZZ_CHECK(EcgDecodeBytes(picture_file.data(), picture_file.size(), palette_file.data(), palette_file.size(),
                            EcgDecodeOptions(), &decoded) == ECG_OK,
             "the encoded picture does not decode");
  FUZZ_CHECK(decoded.width == pixels.width && decoded.height == pixels.height && decoded.rows_in_file == pixels.height,
             "the decoded picture is not of the stated size");
  // A pixel whose colour is an entry keeps it, under every dither.
  std::vector<uint32_t> entry_colours;
  for (unsigned i = 0; i < palette.entries; ++i) {
    const PaletteColour &colour = decoded.palette.entries[i];
    entry_colours.push_back(static_cast<uint32_t>(colour.red) << 16 | colour.green << 8 | colour.blue);
  }
  std::sort(entry_colours.begin(), entry_colours.end());
  for (size_t i = 0; i < indices.size(); ++i) {
    FUZZ_CHECK(decoded.indices[i] < palette.entries, "an index past the palette");
    const uint32_t pixel = static_cast<uint32_t>(pixels.rgb[3 * i]) << 16 | pixels.rgb[3 * i + 1] << 8 | pixels.rgb[3 * i + 2];
    if (std::binary_search(entry_colours.begin(), entry_colours.end(), pixel)) {
      const PaletteColour &colour = decoded.palette.entries[decoded.indices[i]];
      FUZZ_CHECK((static_cast<uint32_t>(colour.red) << 16 | colour.green << 8 | colour.blue) == pixel,
                 "a pixel whose colour is an entry moved");
    }
    if (survey.exact) {
      const PaletteColour &colour = decoded.palette.entries[decoded.indices[i]];
      FUZZ_CHECK(colour.red == pixels.rgb[3 * i] && colour.green == pixels.rgb[3 * i + 1] &&
                     colour.blue == pixels.rgb[3 * i + 2],
                 "an exact picture decodes to other colours");
    }
  }
  EcgFreePicture(&decoded);
  return 0;
}
