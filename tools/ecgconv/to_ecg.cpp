#include "tools/ecgconv/to_ecg.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "encoder/kept_indices.h"
#include "format/file_layout.h"
#include "format/palette.h"
#include "format/trailer.h"
#include "imaging/png_reader.h"
#include "portable/decode.h"
#include "portable/file.h"
#include "progutil/file_sink.h"
#include "progutil/names.h"
#include "progutil/output_file.h"
#include "progutil/signals.h"
#include "progutil/output_path.h"

namespace {

// PNG inputs are opened as pictures are, so that a FIFO or a device among
// them is refused at once instead of holding up the run.
FILE *OpenPngInput(const std::string &path, std::string *error) {
  int fd = -1;
  uint64_t bytes = 0;
  const EcgResult result = EcgOpenRegularFile(path.c_str(), &fd, &bytes);
  if (result != ECG_OK) {
    *error = EcgFileResultText(result);
    return nullptr;
  }
  // On success the stream owns the descriptor and fclose closes both. When fdopen fails nothing
  // has taken it over, so it is closed by hand.
  FILE *file = fdopen(fd, "rb");
  if (!file) {
    *error = EcgFileResultText(ECG_CANNOT_OPEN);
    close(fd);
  }
  return file;
}

// The PNG reader's source over a stdio stream.
int ReadFromStream(void *file, unsigned char *to, size_t count, size_t *got) {
  *got = fread(to, 1, count, static_cast<FILE *>(file));
  return *got < count && ferror(static_cast<FILE *>(file)) ? (errno != 0 ? errno : EIO) : 0;
}

bool ReadPngFile(const std::string &path, const ToEcgOptions &options, PngPixels *pixels, std::string *error) {
  FILE *file = OpenPngInput(path, error);
  if (!file) return false;
  const ImagingResult result = ReadPng(PngSource{ReadFromStream, file}, options.background, pixels);
  if (result != IMAGING_OK) *error = PngReadFailureText(result, *pixels);
  fclose(file);
  return result == IMAGING_OK;
}

// Only adds an s: 1 gives "1 colour", 0 gives "0 colours". Words with another plural do not fit.
std::string Plural(uint32_t count, const char *word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

const char *DitherName(EncoderDither dither) {
  switch (dither) {
    case ENCODER_DITHER_NONE:
      return "no dithering";
    case ENCODER_DITHER_ORDERED:
      return "ordered dithering";
    // Every dither other than none and ordered is reported as diffusion, so a new kind needs its
    // own case.
    default:
      return "diffusion dithering";
  }
}

// What the encoder does with a picture, in words; --info and the report of
// a conversion both say it from the survey, so they agree.
std::string DescribeEncoding(const EncoderSurvey &survey, const EncoderOptions &options) {
  const unsigned entries = survey.entries;
  switch (survey.method) {
    case ENCODER_EXACT:
      // The dither option is left out here, since the colours are kept as they are.
      return "exact: " + Plural(survey.showable_colours, "colour") + " the machine shows, kept as they are";
    case ENCODER_NEAREST:
      if (options.dither == ENCODER_DITHER_NONE) {
        return Plural(survey.colours, "colour") + ", each moved to its nearest of " +
               Plural(survey.showable_colours, "showable colour");
      }
      return Plural(survey.colours, "colour") + " onto the " + Plural(survey.showable_colours, "showable colour") +
             " nearest them, " + DitherName(options.dither);
    case ENCODER_QUANTISED:
      return Plural(survey.colours, "colour") + " (" + std::to_string(survey.showable_colours) +
             " showable) quantised to " + Plural(entries, "colour") + ", " + DitherName(options.dither);
    // Covers the given palette. Here `exact` tells whether the palette holds every colour, and
    // only otherwise is the dithering mentioned.
    default:
      return survey.exact ? "exact: every colour is in the given palette"
                          : "mapped onto the given palette, " + std::string(DitherName(options.dither));
  }
}

// A PNG that carries a palette holding every pixel's colour keeps its
// indices and its palette's order, so that a picture edited elsewhere comes
// back as it went out; the encoder chooses them only when the user names a
// palette to map onto, when there is no such palette, or when its pixels use
// more entries than --colours allows. `indices` gets the RGB picture's
// indices where the PNG held none of its own. False when the encoder is to
// choose.
bool KeepPngIndices(const PngPixels &pixels, const ToEcgOptions &options, std::vector<unsigned char> *indices,
                    KeptPalette *kept) {
  if (options.encoder.palette || pixels.palette_entries == 0) return false;
  const uint64_t count = static_cast<uint64_t>(pixels.width) * pixels.height;
  const unsigned char *kept_indices = pixels.indices.data();
  if (pixels.indices.empty()) {
    try {
      indices->resize(count);
    } catch (const std::bad_alloc &) {
      return false;
    }
    if (!IndexByPalette(pixels.rgb.data(), count, pixels.palette, pixels.palette_entries, indices->data())) {
      return false;
    }
    kept_indices = indices->data();
  }
  if (KeepIndices(kept_indices, count, pixels.palette, pixels.palette_entries, kept) != ENCODER_OK) return false;
  if (kept->highest_index >= options.encoder.colours) return false;
  // Entries past the limit are unused here; the palette file holds black there.
  for (unsigned i = options.encoder.colours; i < PALETTE_ENTRIES; ++i) kept->palette.words[i] = 0;
  return true;
}

std::string DescribeKeeping(const KeptPalette &kept) {
  const unsigned entries = kept.palette.entries;
  std::string text = "indices kept in the PNG's palette order, " + std::to_string(entries) +
                     (entries == 1 ? " entry" : " entries");
  text += kept.snapped ? ", " + std::to_string(kept.snapped) + " moved to the nearest colour the machine shows"
                       : ", every colour one the machine shows";
  if (kept.past_palette) text += "; " + Plural(static_cast<uint32_t>(kept.past_palette), "pixel") + " past them black";
  return text;
}

// Both leave the reason of a failed write in errno.
bool WritePicture(FILE *file, const unsigned char *indices, uint16_t width, uint16_t height) {
  errno = WritePictureFile(indices, width, height, WriteToFile, file);
  return errno == 0;
}

bool WritePalette(FILE *file, const EncodedPalette &palette) {
  errno = WritePaletteFile(palette.words, WriteToFile, file);
  return errno == 0;
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

// Options are changed only once the palette has loaded, so a failure leaves them as they were.
bool UseGivenPalette(const char *path, ToEcgOptions *options, std::string *error) {
  PaletteTable table;
  EcgResult result = EcgLoadPalette(path, &table);
  if (result != ECG_OK) {
    *error = EcgResultText(result);
    return false;
  }
  // The table holds each word widened; its levels come back exactly.
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    const PaletteColour &colour = table.entries[i];
    options->given_palette[i] =
        MakeColourWord(NearestLevel(colour.red), NearestLevel(colour.green), NearestLevel(colour.blue));
  }
  // The encoder settings must be pointed at the converted words here; filling given_palette alone
  // would not select it.
  options->encoder.palette = options->given_palette;
  options->encoder.palette_entries = PALETTE_ENTRIES;
  return true;
}

// Takes "black", "white" or six hex digits with or without a leading #: "#ff8000" gives 255, 128,
// 0. Names are case-sensitive, digits are not. `background` is untouched on false.
bool ParseBackground(const char *text, uint8_t background[3]) {
  if (strcmp(text, "black") == 0 || strcmp(text, "white") == 0) {
    memset(background, text[0] == 'w' ? 255 : 0, 3);
    return true;
  }
  if (text[0] == '#') ++text;
  // Checking all the characters first matters because strtoul alone would accept signs and spaces
  // and stop quietly at a bad digit.
  if (strlen(text) != 6 || strspn(text, "0123456789abcdefABCDEF") != 6) return false;
  for (int c = 0; c < 3; ++c) {
    // The closing zero ends each pair, so strtoul reads two digits and not the rest of the text.
    char pair[3] = {text[2 * c], text[2 * c + 1], 0};
    background[c] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
  }
  return true;
}

std::string EcgOutputPath(const std::string &input, const ToEcgOptions &options) {
  return OutputPathFor(input, options.output_folder, ".ECG");
}

// A file that cannot be opened or has fewer than eight bytes is simply not a PNG here; the reason
// is dropped. The file is closed again, so a later conversion reads it from the start.
bool StartsAsPng(const std::string &path) {
  unsigned char signature[8];
  std::string error;
  FILE *file = OpenPngInput(path, &error);
  if (!file) return false;
  bool png = fread(signature, 1, sizeof signature, file) == sizeof signature && png_sig_cmp(signature, 0, 8) == 0;
  fclose(file);
  return png;
}

bool ConvertPngToEcg(const std::string &input, const ToEcgOptions &options, std::string *report,
                     std::string *error) {
  const std::string picture_path = EcgOutputPath(input, options);
  // The palette goes where the plug-in looks for it first.
  const std::string palette_path = EcgCompanionPath(picture_path);
  if (!options.force) {
    for (const std::string *path : {&picture_path, &palette_path}) {
      if (Exists(*path)) {
        *error = QuoteName(*path) + " exists (use --force to replace it)";
        return false;
      }
    }
  }
  PngPixels pixels;
  if (!ReadPngFile(input, options, &pixels, error)) return false;
  std::vector<unsigned char> indices;
  KeptPalette kept;
  const unsigned char *picture = nullptr;
  const EncodedPalette *palette = &kept.palette;
  EncodedPalette encoded;
  std::string done;
  if (KeepPngIndices(pixels, options, &indices, &kept)) {
    picture = pixels.indices.empty() ? indices.data() : pixels.indices.data();
    done = DescribeKeeping(kept);
  } else {
    try {
      indices.resize(static_cast<size_t>(pixels.width) * pixels.height);
    } catch (const std::bad_alloc &) {
      *error = EncoderResultText(ENCODER_NO_MEMORY);
      return false;
    }
    EncoderSurvey survey;
    EncoderResult result = EncodePicture(pixels.rgb.data(), pixels.width, pixels.height, options.encoder,
                                         indices.data(), &encoded, &survey);
    if (result != ENCODER_OK) {
      *error = EncoderResultText(result);
      return false;
    }
    picture = indices.data();
    palette = &encoded;
    done = DescribeEncoding(survey, options.encoder);
  }
  // Both written whole under temporary names first, so a full disk or a
  // failed write places neither, and placed as one: a picture whose palette
  // is missing would open in other colours.
  OutputFiles outputs;
  FILE *picture_file = outputs.Add(picture_path, error);
  FILE *palette_file = picture_file ? outputs.Add(palette_path, error) : nullptr;
  if (!palette_file) return false;
  if (!WritePicture(picture_file, picture, pixels.width, pixels.height)) {
    *error = "cannot write " + QuoteName(picture_path) + ": " + strerror(errno);
    return false;
  }
  if (!WritePalette(palette_file, *palette)) {
    *error = "cannot write " + QuoteName(palette_path) + ": " + strerror(errno);
    return false;
  }
  if (!outputs.Commit(options.force, error)) return false;
  *report = QuoteName(picture_path) + " + " + QuoteName(palette_path) + " (" + done + ")";
  return true;
}

int PrintPngInfo(const std::vector<std::string> &files, const ToEcgOptions &options) {
  int status = 0;
  for (const std::string &file : files) {
    PngPixels pixels;
    std::string error;
    EncoderSurvey survey;
    EncoderResult result = ENCODER_OK;
    std::string done;
    if (ReadPngFile(file, options, &pixels, &error)) {
      std::vector<unsigned char> indices;
      KeptPalette kept;
      if (KeepPngIndices(pixels, options, &indices, &kept)) {
        done = DescribeKeeping(kept);
      } else {
        result = SurveyPicture(pixels.rgb.data(), pixels.width, pixels.height, options.encoder, &survey);
        if (result != ENCODER_OK) error = EncoderResultText(result);
        done = DescribeEncoding(survey, options.encoder);
      }
    }
    if (!error.empty()) {
      printf("%s: %s\n", QuoteName(file).c_str(), error.c_str());
      status = 1;
      continue;
    }
    printf("%s: PNG %u x %u, %s%s; %s\n", QuoteName(file).c_str(), pixels.width, pixels.height, pixels.kind.c_str(),
           pixels.transparent ? " (composited over the background)" : "", done.c_str());
  }
  return status;
}
