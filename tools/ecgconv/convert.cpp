#include "tools/ecgconv/convert.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "format/bmp_file.h"
#include "format/dib.h"
#include "imaging/png_writer.h"
#include "portable/decode.h"
#include "portable/file.h"
#include "progutil/file_sink.h"
#include "progutil/names.h"
#include "progutil/output_file.h"
#include "progutil/output_path.h"

namespace {

// Frees the picture's memory on every path out of a conversion.
struct DecodedPicture {
  EcgPicture picture;
  ~DecodedPicture() { EcgFreePicture(&picture); }
};

// The decoder's progress, handed on to ecgconv's own.
int ReportRows(void *context, uint32_t done, uint32_t total) {
  const ConvertOptions *options = static_cast<const ConvertOptions *>(context);
  options->progress(options->progress_context, static_cast<int>(done), static_cast<int>(total));
  return 0;
}

// The rows of `picture` that memory holds, as a picture of that height: what
// is written of a damaged picture decoded with ECG_ROWS_THE_FILE_HOLDS.
EcgPicture RowsHeld(const EcgPicture &picture) {
  EcgPicture held = picture;
  held.height = static_cast<uint16_t>(picture.height - picture.rows_left_out);
  held.rows_left_out = 0;
  return held;
}

// The picture as the plug-in hands it to a host, as a .bmp file: `picture`
// is top-down with rows at a multiple of four bytes, written bottom row
// first as a DIB's are.
bool WriteBmp(FILE *file, const EcgPicture &picture, std::string *error) {
  const uint64_t bits_bytes = static_cast<uint64_t>(picture.stride) * picture.height;
  unsigned char file_header[BMP_FILE_HEADER_BYTES];
  if (!MakeBmpFileHeader(file_header, DIB_INFO_BYTES, bits_bytes)) {
    *error = "the picture is too large for a .bmp file";
    return false;
  }
  unsigned char info[DIB_INFO_BYTES];
  WriteDibInfo(info, picture.width, picture.height, &picture.palette);
  bool ok = fwrite(file_header, 1, sizeof file_header, file) == sizeof file_header &&
            fwrite(info, 1, sizeof info, file) == sizeof info;
  for (uint32_t row = picture.height; ok && picture.stride > 0 && row-- > 0;) {
    ok = fwrite(picture.indices + static_cast<size_t>(row) * picture.stride, 1, picture.stride, file) == picture.stride;
  }
  if (ok) return true;
  *error = strerror(errno);
  return false;
}

bool WriteOutput(const std::string &output, const EcgPicture &decoded, const ConvertOptions &options,
                 std::string *error) {
  const EcgPicture picture = RowsHeld(decoded);
  if (picture.height == 0 && decoded.height != 0 && options.format == FORMAT_PNG) {
    *error = "holds no pixels of its " + std::to_string(decoded.height) + " rows, so there is nothing to write "
             "(--claimed-size writes the size it claims)";
    return false;
  }
  OutputFile file;
  if (!file.Begin(output, error)) return false;
  std::string reason;
  bool written = false;
  if (options.format == FORMAT_PNG) {
    const ImagingResult result = WriteIndexedPng(FileSink(file.Stream()), picture, options.png_effort);
    written = result == IMAGING_OK;
    if (!written) reason = ImagingFailureText(result);
  } else {
    written = WriteBmp(file.Stream(), picture, &reason);
  }
  if (!written) {
    *error = "cannot write " + QuoteName(output) + ": " + reason;
    return false;
  }
  return file.Commit(options.force, error);
}

}  // namespace

bool WritePictureFile(const std::string &output, const EcgPicture &picture, const ConvertOptions &options,
                      std::string *error) {
  return WriteOutput(output, picture, options, error);
}

std::string DamageText(uint32_t rows_in_file, uint32_t height) {
  if (rows_in_file >= height) return "";
  return "damaged: holds " + std::to_string(rows_in_file) + " of its " + std::to_string(height) + " rows";
}

EcgDecodeOptions DecodeOptionsFor(const ConvertOptions &options) {
  EcgDecodeOptions decode;
  if (options.format == FORMAT_BMP) decode.row_alignment = 4;
  // A damaged picture costs what its bytes hold: 132 bytes claiming 65535 x
  // 65535 would otherwise write gigabytes of index 0.
  decode.rows = options.claimed_size ? ECG_ALL_ROWS : ECG_ROWS_THE_FILE_HOLDS;
  return decode;
}

std::string DescribePalette(PaletteSource source, const std::string &path) {
  switch (source) {
    case PALETTE_FROM_COMPANION:
      return QuoteName(path) + " (companion)";
    case PALETTE_FROM_DEFAULT:
      return QuoteName(path) + " (default)";
    case PALETTE_GIVEN:
      return "given";
    default:
      return "none: grey ramp";
  }
}

std::string DescribeKind(const TrailerInfo &trailer) {
  switch (trailer.kind) {
    case TRAILER_NO_FILE:
      return "cannot be read";
    case TRAILER_IMAGE:
      return "picture " + std::to_string(trailer.width) + " x " + std::to_string(trailer.height);
    case TRAILER_PALETTE:
      return "palette " + std::to_string(trailer.width) + " x " + std::to_string(trailer.height);
    default:
      return "not an ECG picture";
  }
}

PaletteChoice ChoosePalette(const char *picture, const ConvertOptions &options) {
  PaletteChoice choice;
  SetGreyRamp(&choice.table);
  PaletteSource source = PALETTE_GIVEN;
  std::string served;
  if (options.palette_path.empty()) {
    source = EcgLocatePalette(picture, &choice.table, &served, options.folder_listings);
  } else if (EcgLoadPalette(options.palette_path.c_str(), &choice.table) != ECG_OK) {
    source = PALETTE_NOT_FOUND;
  }
  choice.description = DescribePalette(source, served);
  return choice;
}

std::string OutputPath(const std::string &input, const ConvertOptions &options) {
  return OutputPathFor(input, options.output_folder, options.format == FORMAT_PNG ? ".png" : ".bmp");
}

bool ConvertPicture(const std::string &input, const ConvertOptions &options, std::string *output,
                    std::string *palette_description, std::string *damage, std::string *error) {
  EcgFile file;  // opened and classified once, then decoded from
  TrailerInfo trailer = file.Open(input.c_str()) == ECG_OK ? file.trailer() : TrailerInfo{TRAILER_NO_FILE, 0, 0};
  if (trailer.kind != TRAILER_IMAGE) {
    *error = DescribeKind(trailer);
    if (trailer.kind == TRAILER_PALETTE) *error = EcgResultText(ECG_IS_PALETTE);
    return false;
  }
  if (options.format == FORMAT_PNG && (trailer.width == 0 || trailer.height == 0)) {
    *error = "has no pixels (" + std::to_string(trailer.width) + " x " + std::to_string(trailer.height) +
             "), which PNG cannot hold; try --format bmp";
    return false;
  }
  *output = OutputPath(input, options);
  if (!options.force && access(output->c_str(), F_OK) == 0) {
    *error = QuoteName(*output) + " exists (use --force to replace it)";
    return false;
  }

  EcgDecodeOptions decode = DecodeOptionsFor(options);
  if (options.progress) {
    decode.progress = ReportRows;
    decode.progress_context = const_cast<ConvertOptions *>(&options);
  }
  DecodedPicture decoded;
  EcgResult result = EcgDecodeOpenFile(file, options.palette_path.empty() ? nullptr : options.palette_path.c_str(),
                                       decode, &decoded.picture, options.folder_listings);
  if (result == ECG_TOO_LARGE) {
    *error = "too large (" + std::to_string(trailer.width) + " x " + std::to_string(trailer.height) + ")";
    return false;
  }
  if (result != ECG_OK) {
    *error = EcgFileResultText(result);
    return false;
  }
  *palette_description = DescribePalette(decoded.picture.palette_source, decoded.picture.palette_path);
  *damage = DamageText(decoded.picture.rows_in_file, decoded.picture.height);
  return WriteOutput(*output, decoded.picture, options, error);
}
