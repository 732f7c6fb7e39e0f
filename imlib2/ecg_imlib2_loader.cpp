// The imlib2 loader for X680x0 ECG pictures: feh, nsxiv and every other
// program that reads pictures through imlib2 open them, in the colours of
// the palette beside the file.
//
// imlib2 maps the whole file and hands the loader its bytes with its name,
// and tries every loader on a file whose extension none claims, so a picture
// is known by its trailer whatever it is called. Pictures handed over from
// memory (imlib_load_image_mem) come with a name that is only a hint of the
// format; their file is looked for as the other desktop loaders look for it
// (linux/picture_source.h).
#include <stdint.h>
#include <sys/stat.h>

extern "C" {
#include <Imlib2_Loader.h>
}

#include <string>

#include "format/trailer.h"
#include "linux/picture_source.h"
#include "portable/decode.h"
#include "portable/file.h"

namespace {

// The file a picture's palette is looked for beside: the file imlib2
// opened, by the name it was given when that name still leads to it (the
// folder the user named, links and all), else by the name its descriptor
// has; for bytes from memory, the file they were read from, if it is found.
std::string PictureFile(const ImlibImage *image, const unsigned char *bytes, size_t size) {
  const ImlibImageFileInfo *file = image->fi;
  if (!file->fp) return FindPictureSource(bytes, size);
  struct stat opened, named;
  if (file->name && fstat(fileno(file->fp), &opened) == 0 && stat(file->name, &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
    return file->name;
  }
  return NameOfOpenFile(fileno(file->fp));
}

// The rows a file of `size` bytes holds of a picture `width` wide: the
// bytes from offset 0, the trailer's among them, as every Vemlot reader
// takes a damaged file's body, at most `height`.
uint32_t RowsHeld(size_t size, uint16_t width, uint16_t height) {
  const uint64_t reached = (static_cast<uint64_t>(size) + width - 1) / width;
  return reached < height ? static_cast<uint32_t>(reached) : height;
}

int Load(ImlibImage *image, int load_data) {
  const unsigned char *bytes = static_cast<const unsigned char *>(image->fi->fdata);
  const size_t size = static_cast<size_t>(image->fi->fsize);
  if (!bytes || size < TRAILER_BYTES) return LOAD_FAIL;
  const TrailerInfo trailer = ClassifyTrailer(bytes + size - TRAILER_BYTES, TRAILER_BYTES);
  if (trailer.kind != TRAILER_IMAGE) return LOAD_FAIL;
  // A file that is its trailer alone has no row to show. imlib2 holds at
  // most 32767 pixels each way. A damaged file, whose body holds fewer rows
  // than its trailer claims, is the rows it holds, as a full read of it is
  // in Qt and gdk-pixbuf: it costs what its bytes are worth, not the 16 GiB
  // a trailer of 65535 x 65535 would.
  if (trailer.width == 0 || trailer.height == 0 || size == TRAILER_BYTES) return LOAD_BADIMAGE;
  const uint32_t rows = RowsHeld(size, trailer.width, trailer.height);
  if (!IMAGE_DIMENSIONS_OK(trailer.width, static_cast<int>(rows))) return LOAD_BADIMAGE;
  image->w = trailer.width;
  image->h = static_cast<int>(rows);
  image->has_alpha = 0;
  if (!load_data) return LOAD_SUCCESS;

  EcgDecodeOptions options;
  options.rows = ECG_ROWS_THE_FILE_HOLDS;
  EcgPicture picture;
  const EcgResult result = EcgDecodeBytes(bytes, size, nullptr, 0, options, &picture);
  if (result != ECG_OK) return result == ECG_TOO_LARGE ? LOAD_OOM : LOAD_BADIMAGE;
  const std::string picture_file = PictureFile(image, bytes, size);
  if (!picture_file.empty()) {
    std::string served;
    EcgLocatePalette(picture_file.c_str(), &picture.palette, &served);
  }
  uint32_t *pixel = __imlib_AllocateData(image);
  if (!pixel) {
    EcgFreePicture(&picture);
    return LOAD_OOM;
  }
  for (uint32_t y = 0; y < rows; ++y) {
    const unsigned char *index = picture.indices + picture.stride * y;
    for (uint32_t x = 0; x < trailer.width; ++x) {
      const PaletteColour &colour = picture.palette.entries[index[x]];
      *pixel++ = PIXEL_ARGB(0xFFu, colour.red, colour.green, colour.blue);
    }
  }
  EcgFreePicture(&picture);
  if (image->lc && __imlib_LoadProgressRows(image, 0, image->h)) return LOAD_BREAK;
  return LOAD_SUCCESS;
}

const char *const kExtensions[] = {"ecg"};

}  // namespace

extern "C" {
IMLIB_LOADER(kExtensions, Load, nullptr);
}
