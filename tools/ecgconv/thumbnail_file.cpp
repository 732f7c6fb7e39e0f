#include "tools/ecgconv/thumbnail_file.h"

#include <errno.h>
#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/ecgconv/names.h"
#include "tools/ecgconv/output_file.h"
#include "tools/ecgconv/thumbnail.h"

namespace {

// libpng reports through these rather than printing: an error keeps the
// system's reason when a write failed, a warning is dropped.
struct PngFailure {
  int error_number = 0;
  std::string message;
};

void OnPngError(png_structp png, png_const_charp message) {
  PngFailure *failure = static_cast<PngFailure *>(png_get_error_ptr(png));
  failure->error_number = errno;
  failure->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

bool WriteRgbPng(FILE *file, const RgbPicture &picture, std::string *error) {
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = strerror(ENOMEM);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = ferror(file) && failure.error_number != 0 ? strerror(failure.error_number) : failure.message;
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (uint32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(&picture.pixels[y * stride]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteThumbnail(const std::string &input, const char *palette_path, uint32_t longest, const std::string &output,
                    std::string *error) {
  EcgPicture picture;
  EcgResult result = EcgDecodeFile(input.c_str(), palette_path, EcgDecodeOptions(), &picture);
  if (result != ECG_OK) {
    *error = result == ECG_CANNOT_OPEN || result == ECG_READ_FAILED
                 ? std::string(EcgResultText(result)) + ": " + strerror(errno)
                 : EcgResultText(result);
    return false;
  }
  if (picture.width == 0 || picture.height == 0) {
    EcgFreePicture(&picture);
    *error = "a picture of width or height 0 has no thumbnail";
    return false;
  }
  RgbPicture thumbnail = ShrinkPicture(picture, ThumbnailSize(picture.width, picture.height, longest));
  EcgFreePicture(&picture);
  OutputFile file;
  if (!file.Begin(output, error)) return false;
  std::string reason;
  if (!WriteRgbPng(file.Stream(), thumbnail, &reason)) {
    *error = "cannot write " + QuoteName(output) + ": " + reason;
    return false;
  }
  return file.Commit(true, error);
}

int RunThumbnailCommand(const char *size, const std::vector<std::string> &files, const char *palette_path) {
  char *end = nullptr;
  errno = 0;
  unsigned long longest = strtoul(size, &end, 10);
  if (*size < '0' || *size > '9' || *end != '\0' || errno || longest == 0 || longest > UINT32_MAX) {
    fprintf(stderr, "ecgconv: --thumbnail takes a size in pixels, 1 or more\n");
    return 2;
  }
  if (files.size() != 2) {
    fprintf(stderr, "ecgconv: --thumbnail takes one picture and one output: --thumbnail SIZE IN OUT\n");
    return 2;
  }
  RemoveUnfinishedOutputOnSignals();
  std::string error;
  if (!WriteThumbnail(files[0], palette_path, static_cast<uint32_t>(longest), files[1], &error)) {
    fprintf(stderr, "ecgconv: %s: %s\n", QuoteName(files[0]).c_str(), error.c_str());
    return 1;
  }
  return 0;
}
