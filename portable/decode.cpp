#include "portable/decode.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDefaultPaletteName[] = "default.epl";
const char kCompanionExtension[] = ".EPL";

// Reads of the body are this large: few enough system calls that their cost
// vanishes beside the copy, small enough to report progress often.
const size_t kReadBlockBytes = size_t(1) << 20;

// A descriptor closed on every path, keeping errno as the failure left it.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) {
      int saved = errno;
      close(fd);
      errno = saved;
    }
  }
};

EcgResult OpenRegular(const char *path, OpenFile *file, uint64_t *file_bytes) {
  file->fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (file->fd < 0) {
    if (!path) errno = EINVAL;
    return ECG_CANNOT_OPEN;
  }
  struct stat info;
  if (fstat(file->fd, &info) != 0) return ECG_READ_FAILED;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return ECG_IS_FOLDER;
  }
  *file_bytes = static_cast<uint64_t>(info.st_size);
  return ECG_OK;
}

// Reads up to `bytes` at `offset`; fewer only at the end of the file.
bool ReadAt(int fd, void *to, size_t bytes, uint64_t offset, size_t *got) {
  *got = 0;
  while (*got < bytes) {
    ssize_t n = pread(fd, static_cast<unsigned char *>(to) + *got, bytes - *got, static_cast<off_t>(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += static_cast<size_t>(n);
  }
  return true;
}

EcgResult ReadTail(int fd, uint64_t file_bytes, TrailerInfo *trailer) {
  unsigned char tail[TRAILER_BYTES];
  size_t want = file_bytes < TRAILER_BYTES ? static_cast<size_t>(file_bytes) : TRAILER_BYTES, got = 0;
  if (!ReadAt(fd, tail, want, file_bytes - want, &got)) return ECG_READ_FAILED;
  *trailer = ClassifyTrailer(tail, got);
  return ECG_OK;
}

// Opens `path` as a regular file and classifies it by its last 32 bytes.
EcgResult OpenAndClassify(const char *path, OpenFile *file, uint64_t *file_bytes, TrailerInfo *trailer) {
  EcgResult result = OpenRegular(path, file, file_bytes);
  return result == ECG_OK ? ReadTail(file->fd, *file_bytes, trailer) : result;
}

EcgResult PictureKind(TrailerInfo trailer) {
  if (trailer.kind == TRAILER_IMAGE) return ECG_OK;
  return trailer.kind == TRAILER_PALETTE ? ECG_IS_PALETTE : ECG_NOT_A_PICTURE;
}

// Makes the picture's memory: zero-filled, so padding and the rows a short
// file lacks are index 0. The stride and the total are checked before they
// are multiplied into a size this process can hold.
EcgResult AllocatePicture(TrailerInfo trailer, const EcgDecodeOptions &options, EcgPicture *picture) {
  uint64_t alignment = options.row_alignment ? options.row_alignment : 1;
  uint64_t stride = (trailer.width + alignment - 1) / alignment * alignment;
  if (stride > SIZE_MAX / (trailer.height ? trailer.height : 1)) return ECG_TOO_LARGE;
  uint64_t bytes = stride * trailer.height;
  if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return ECG_TOO_LARGE;
  picture->width = trailer.width;
  picture->height = trailer.height;
  picture->stride = static_cast<size_t>(stride);
  picture->indices = nullptr;
  if (bytes > 0) {
    picture->indices = static_cast<unsigned char *>(calloc(static_cast<size_t>(bytes), 1));
    if (!picture->indices) return ECG_TOO_LARGE;
  }
  return ECG_OK;
}

bool BodyIsContiguous(const EcgPicture &picture, const EcgDecodeOptions &options) {
  return options.order == ECG_TOP_DOWN && picture.stride == picture.width;
}

unsigned char *RowStart(const EcgPicture &picture, const EcgDecodeOptions &options, uint32_t row) {
  uint32_t at = options.order == ECG_TOP_DOWN ? row : picture.height - 1 - row;
  return picture.indices + static_cast<size_t>(at) * picture.stride;
}

// Copies `bytes` of the body, starting at body offset `offset`, to their
// rows; the body holds the rows top first with no padding.
void PlaceBody(const EcgPicture &picture, const EcgDecodeOptions &options, const unsigned char *bytes,
               uint64_t offset, size_t count) {
  if (count == 0) return;
  if (BodyIsContiguous(picture, options)) {
    memcpy(picture.indices + offset, bytes, count);
    return;
  }
  while (count > 0) {
    uint32_t row = static_cast<uint32_t>(offset / picture.width);
    size_t column = static_cast<size_t>(offset % picture.width);
    size_t span = picture.width - column < count ? picture.width - column : count;
    memcpy(RowStart(picture, options, row) + column, bytes, span);
    bytes += span;
    offset += span;
    count -= span;
  }
}

// Tells the caller how far the body has come; false when it asks to stop.
bool ReportRows(const EcgPicture &picture, const EcgDecodeOptions &options, uint64_t body_done, uint32_t *reported) {
  uint32_t rows = picture.width ? static_cast<uint32_t>(body_done / picture.width) : picture.height;
  if (rows > picture.height) rows = picture.height;
  if (!options.progress || rows == *reported) return true;
  *reported = rows;
  return options.progress(options.progress_context, rows, picture.height) == 0;
}

uint32_t RowsInBody(TrailerInfo trailer, uint64_t file_bytes) {
  uint64_t body = file_bytes > TRAILER_BYTES ? file_bytes - TRAILER_BYTES : 0;
  if (trailer.width == 0) return trailer.height;
  uint64_t rows = body / trailer.width;
  return rows < trailer.height ? static_cast<uint32_t>(rows) : trailer.height;
}

// The bytes the pixels are read from: the body as far as the file goes.
uint64_t PixelBytesInFile(TrailerInfo trailer, uint64_t file_bytes) {
  uint64_t body = PictureBodyBytes(trailer.width, trailer.height);
  return file_bytes < body ? file_bytes : body;
}

EcgResult Fail(EcgResult result, EcgPicture *picture) {
  int saved = errno;
  EcgFreePicture(picture);
  errno = saved;
  return result;
}

bool EqualIgnoringAsciiCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

size_t NameStart(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The file in the folder of `path` whose name differs from its name only in
// the case of ASCII letters, or "" when there is none. Of several, the first
// in byte order, so that the answer never depends on the folder's order.
std::string NameIgnoringCase(const std::string &path) {
  size_t name_start = NameStart(path);
  std::string folder = name_start ? path.substr(0, name_start) : "./";
  std::string name = path.substr(name_start);
  DIR *entries = opendir(folder.c_str());
  if (!entries) return "";
  std::string found;
  while (struct dirent *entry = readdir(entries)) {
    if (EqualIgnoringAsciiCase(entry->d_name, name.c_str()) && (found.empty() || found > entry->d_name)) {
      found = entry->d_name;
    }
  }
  closedir(entries);
  return found.empty() ? "" : path.substr(0, name_start) + found;
}

// Loads the palette at `path`, or at the name that matches it ignoring case
// when there is no such file; `served` receives the file that loaded.
bool LoadPaletteIgnoringCase(const std::string &path, PaletteTable *table, std::string *served) {
  EcgResult result = EcgLoadPalette(path.c_str(), table);
  if (result == ECG_CANNOT_OPEN && errno == ENOENT) {
    std::string other = NameIgnoringCase(path);
    if (!other.empty() && other != path && EcgLoadPalette(other.c_str(), table) == ECG_OK) {
      *served = other;
      return true;
    }
    return false;
  }
  if (result != ECG_OK) return false;
  *served = path;
  return true;
}

}  // namespace

const char *EcgResultText(EcgResult result) {
  switch (result) {
    case ECG_OK:
      return "done";
    case ECG_NOT_A_PICTURE:
      return "not an ECG picture";
    case ECG_IS_PALETTE:
      return "not an ECG picture (it is a palette)";
    case ECG_CANNOT_OPEN:
      return "cannot be read";
    case ECG_IS_FOLDER:
      return "is a folder";
    case ECG_READ_FAILED:
      return "a read failed";
    case ECG_TOO_LARGE:
      return "too large for the memory available";
    case ECG_STOPPED:
      return "stopped";
    case ECG_NOT_A_PALETTE:
      return "is an ECG picture, not a palette";
  }
  return "unknown failure";
}

void EcgFreePicture(EcgPicture *picture) {
  free(picture->indices);
  *picture = EcgPicture();
}

EcgResult EcgDecodeBytes(const unsigned char *file, size_t file_bytes, const unsigned char *palette_file,
                         size_t palette_bytes, const EcgDecodeOptions &options, EcgPicture *picture) {
  *picture = EcgPicture();
  size_t tail_bytes = file_bytes < TRAILER_BYTES ? file_bytes : TRAILER_BYTES;
  TrailerInfo trailer = ClassifyTrailer(file + file_bytes - tail_bytes, tail_bytes);
  EcgResult result = PictureKind(trailer);
  if (result != ECG_OK) return result;

  SetGreyRamp(&picture->palette);
  if (palette_file) {
    if (ConvertPaletteFile(palette_file, palette_bytes, &picture->palette) != 0) return ECG_NOT_A_PALETTE;
    picture->palette_source = PALETTE_GIVEN;
  }
  result = AllocatePicture(trailer, options, picture);
  if (result != ECG_OK) return Fail(result, picture);
  picture->rows_in_file = RowsInBody(trailer, file_bytes);

  uint64_t pixel_bytes = PixelBytesInFile(trailer, file_bytes);
  uint32_t reported = 0;
  uint64_t done = 0;
  while (true) {
    size_t count = static_cast<size_t>(pixel_bytes - done < kReadBlockBytes ? pixel_bytes - done : kReadBlockBytes);
    PlaceBody(*picture, options, file + done, done, count);
    done += count;
    bool last = done >= pixel_bytes;
    if (!ReportRows(*picture, options, last ? PictureBodyBytes(trailer.width, trailer.height) : done, &reported)) {
      return Fail(ECG_STOPPED, picture);
    }
    if (last) break;
  }
  return ECG_OK;
}

EcgResult EcgDecodeFile(const char *path, const char *palette_path, const EcgDecodeOptions &options,
                        EcgPicture *picture) {
  *picture = EcgPicture();
  OpenFile file;
  uint64_t file_bytes = 0;
  TrailerInfo trailer;
  EcgResult result = OpenAndClassify(path, &file, &file_bytes, &trailer);
  if (result == ECG_OK) result = PictureKind(trailer);
  if (result != ECG_OK) return result;

  SetGreyRamp(&picture->palette);
  if (palette_path) {
    result = EcgLoadPalette(palette_path, &picture->palette);
    if (result != ECG_OK) return Fail(result, picture);
    picture->palette_source = PALETTE_GIVEN;
    picture->palette_path = palette_path;
  } else {
    picture->palette_source = EcgLocatePalette(path, &picture->palette, &picture->palette_path);
  }
  result = AllocatePicture(trailer, options, picture);
  if (result != ECG_OK) return Fail(result, picture);
  picture->rows_in_file = RowsInBody(trailer, file_bytes);

  uint64_t pixel_bytes = PixelBytesInFile(trailer, file_bytes);
  bool contiguous = BodyIsContiguous(*picture, options);
  unsigned char *block = contiguous || pixel_bytes == 0 ? nullptr : static_cast<unsigned char *>(malloc(kReadBlockBytes));
  if (!contiguous && pixel_bytes > 0 && !block) return Fail(ECG_TOO_LARGE, picture);
  uint32_t reported = 0;
  uint64_t done = 0;
  while (true) {
    size_t want = static_cast<size_t>(pixel_bytes - done < kReadBlockBytes ? pixel_bytes - done : kReadBlockBytes);
    size_t got = 0;
    unsigned char *to = contiguous ? picture->indices + done : block;
    if (want > 0 && !ReadAt(file.fd, to, want, done, &got)) {
      free(block);
      return Fail(ECG_READ_FAILED, picture);
    }
    if (!contiguous) PlaceBody(*picture, options, block, done, got);
    done += got;
    // A file that shrank while it was read ends the body where it ended.
    bool last = done >= pixel_bytes || got < want;
    if (!ReportRows(*picture, options, last ? PictureBodyBytes(trailer.width, trailer.height) : done, &reported)) {
      free(block);
      return Fail(ECG_STOPPED, picture);
    }
    if (last) break;
  }
  free(block);
  return ECG_OK;
}

TrailerInfo EcgReadTrailer(const char *path) {
  TrailerInfo trailer = {TRAILER_NO_FILE, 0, 0};
  OpenFile file;
  uint64_t file_bytes = 0;
  if (OpenAndClassify(path, &file, &file_bytes, &trailer) != ECG_OK) trailer.kind = TRAILER_NO_FILE;
  return trailer;
}

EcgResult EcgLoadPalette(const char *path, PaletteTable *table) {
  OpenFile file;
  uint64_t file_bytes = 0;
  TrailerInfo trailer;
  EcgResult result = OpenAndClassify(path, &file, &file_bytes, &trailer);
  if (result != ECG_OK) return result;
  long body_bytes = PaletteBodyBytes(trailer);
  if (body_bytes < 0) return ECG_NOT_A_PALETTE;
  unsigned char body[PALETTE_READ_BYTES];
  size_t got = 0;
  if (!ReadAt(file.fd, body, static_cast<size_t>(body_bytes), 0, &got)) return ECG_READ_FAILED;
  ConvertPaletteBody(body, got, table);
  return ECG_OK;
}

std::string EcgCompanionPath(const std::string &picture_path) {
  size_t name_start = NameStart(picture_path);
  size_t dot = picture_path.rfind('.');
  size_t kept = dot != std::string::npos && dot >= name_start ? dot : picture_path.size();
  return picture_path.substr(0, kept) + kCompanionExtension;
}

std::string EcgDefaultPalettePath(const std::string &picture_path) {
  return picture_path.substr(0, NameStart(picture_path)) + kDefaultPaletteName;
}

PaletteSource EcgLocatePalette(const char *picture_path, PaletteTable *table, std::string *served_path) {
  std::string served;
  PaletteSource source = PALETTE_NOT_FOUND;
  if (LoadPaletteIgnoringCase(EcgCompanionPath(picture_path), table, &served)) {
    source = PALETTE_FROM_COMPANION;
  } else if (LoadPaletteIgnoringCase(EcgDefaultPalettePath(picture_path), table, &served)) {
    source = PALETTE_FROM_DEFAULT;
  }
  if (served_path) *served_path = served;
  return source;
}
