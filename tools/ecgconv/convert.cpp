#include "tools/ecgconv/convert.h"

#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"
#include "plugin/picture.h"
#include "tools/common/bmp_file.h"

namespace {

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The DIB the plug-in hands a host, locked for reading, freed on destruction.
struct Dib {
  HLOCAL header_block = nullptr, bits_block = nullptr;
  const unsigned char *header = nullptr, *bits = nullptr;
  uint16_t width = 0, height = 0;
  ~Dib() {
    if (header) LocalUnlock(header_block);
    if (bits) LocalUnlock(bits_block);
    if (header_block) LocalFree(header_block);
    if (bits_block) LocalFree(bits_block);
  }
  const unsigned char *Row(uint32_t top_down) const {
    return bits + static_cast<size_t>(height - 1 - top_down) * DibStride(width);
  }
};

// The plug-in's progress call, handed on with the options as its data word.
int WINAPI ReportRow(int done, int total, LONG_PTR data) {
  const ConvertOptions *options = reinterpret_cast<const ConvertOptions *>(data);
  options->progress(options->progress_context, done + 1, total);
  return 0;
}

bool WriteBmp(FILE *file, const Dib &dib) {
  const uint64_t info_bytes = DIB_INFO_HEADER_BYTES + sizeof(PaletteTable);
  const uint64_t bits_bytes = static_cast<uint64_t>(DibStride(dib.width)) * dib.height;
  unsigned char file_header[BMP_FILE_HEADER_BYTES];
  if (!MakeBmpFileHeader(file_header, info_bytes, bits_bytes)) return false;
  return fwrite(file_header, 1, sizeof file_header, file) == sizeof file_header &&
         fwrite(dib.header, 1, info_bytes, file) == info_bytes &&
         (bits_bytes == 0 || fwrite(dib.bits, 1, bits_bytes, file) == bits_bytes);
}

bool WritePng(FILE *file, const Dib &dib, std::string *error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = "cannot write the PNG file";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, dib.width, dib.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[PALETTE_ENTRIES];
  const unsigned char *table = dib.header + DIB_COLOUR_TABLE_OFFSET;
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    colours[i].red = table[4 * i + 2];
    colours[i].green = table[4 * i + 1];
    colours[i].blue = table[4 * i + 0];
  }
  png_set_PLTE(png, info, colours, PALETTE_ENTRIES);
  // Filters rarely pay for indexed pixels, and a middling level keeps large
  // pictures quick without giving up much size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (uint32_t y = 0; y < dib.height; ++y) png_write_row(png, dib.Row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes through a temporary file in the output's folder, then moves it into
// place: a failure leaves nothing half-written, and without `force` an
// output that exists, even one that appeared meanwhile, is never replaced.
bool WriteOutput(const std::string &output, const Dib &dib, const ConvertOptions &options, std::string *error) {
  std::string temporary = FolderOf(output) + "/." + BaseName(output) + ".XXXXXX";
  int fd = mkstemp(&temporary[0]);
  if (fd < 0) {
    *error = "cannot write " + output + ": " + strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode any new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE *file = fdopen(fd, "wb");
  bool ok = file != nullptr;
  if (ok) {
    ok = options.format == FORMAT_PNG ? WritePng(file, dib, error) : WriteBmp(file, dib);
    if (!ok && error->empty()) *error = "the picture is too large for a .bmp file";
    if (fclose(file) != 0 && ok) {
      ok = false;
      *error = std::string("cannot write ") + output + ": " + strerror(errno);
    }
  } else {
    close(fd);
    *error = "cannot write " + output;
  }
  if (ok) {
    if (options.force) {
      ok = rename(temporary.c_str(), output.c_str()) == 0;
    } else {
      ok = link(temporary.c_str(), output.c_str()) == 0;
      if (ok) unlink(temporary.c_str());
    }
    if (!ok) *error = errno == EEXIST ? output + " exists (use --force to replace it)"
                                      : "cannot write " + output + ": " + strerror(errno);
  }
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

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
  if (options.palette) {
    choice.table = *options.palette;
    choice.description = "given";
    return choice;
  }
  SetGreyRamp(&choice.table);
  char served[PALETTE_PATH_BYTES];
  switch (LocatePalette(picture, &choice.table, served)) {
    case PALETTE_FROM_COMPANION:
      choice.description = std::string(served) + " (companion)";
      break;
    case PALETTE_FROM_DEFAULT:
      choice.description = std::string(served) + " (default)";
      break;
    default:
      choice.description = "none: grey ramp";
  }
  return choice;
}

std::string OutputPath(const std::string &input, const ConvertOptions &options) {
  std::string name = BaseName(input);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  name += options.format == FORMAT_PNG ? ".png" : ".bmp";
  return (options.output_folder.empty() ? FolderOf(input) : options.output_folder) + "/" + name;
}

bool ConvertPicture(const std::string &input, const ConvertOptions &options, std::string *output,
                    std::string *palette_description, std::string *error) {
  TrailerInfo trailer = ReadTrailer(input.c_str());
  if (trailer.kind != TRAILER_IMAGE) {
    *error = trailer.kind == TRAILER_NO_FILE   ? "cannot be read"
             : trailer.kind == TRAILER_PALETTE ? "not an ECG picture (it is a palette)"
                                               : "not an ECG picture";
    return false;
  }
  if (options.format == FORMAT_PNG && (trailer.width == 0 || trailer.height == 0)) {
    *error = "has no pixels (" + std::to_string(trailer.width) + " x " + std::to_string(trailer.height) +
             "), which PNG cannot hold; try --format bmp";
    return false;
  }
  *output = OutputPath(input, options);
  if (!options.force && access(output->c_str(), F_OK) == 0) {
    *error = *output + " exists (use --force to replace it)";
    return false;
  }
  PaletteChoice palette = ChoosePalette(input.c_str(), options);
  *palette_description = palette.description;

  Dib dib;
  dib.width = trailer.width;
  dib.height = trailer.height;
  int result = DecodePictureToDib(input.c_str(), trailer.width, trailer.height, &palette.table, &dib.header_block,
                                  &dib.bits_block, options.progress ? ReportRow : nullptr,
                                  reinterpret_cast<LONG_PTR>(&options));
  if (result == PLUGIN_NO_MEMORY) {
    *error = "too large (" + std::to_string(trailer.width) + " x " + std::to_string(trailer.height) + ")";
    return false;
  }
  if (result != PLUGIN_OK) {
    *error = "cannot be read";
    return false;
  }
  dib.header = static_cast<const unsigned char *>(LocalLock(dib.header_block));
  dib.bits = static_cast<const unsigned char *>(LocalLock(dib.bits_block));
  return WriteOutput(*output, dib, options, error);
}
