#include "portable/decode.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "portable/source.h"

namespace {

// Reads of the body are this large: few enough system calls that their cost
// vanishes beside the copy, small enough to report progress often.
const size_t kReadBlockBytes = size_t(1) << 20;

// Makes the memory of `rows` rows: zero-filled, so padding and the rows a
// short file lacks are index 0. The stride and the total are checked before
// they are multiplied into a size this process can hold.
EcgResult AllocatePicture(TrailerInfo trailer, uint32_t rows, const EcgDecodeOptions &options, EcgPicture *picture) {
  uint64_t alignment = options.row_alignment ? options.row_alignment : 1;
  uint64_t stride = (trailer.width + alignment - 1) / alignment * alignment;
  if (stride > SIZE_MAX / (rows ? rows : 1)) return ECG_TOO_LARGE;
  uint64_t bytes = stride * rows;
  if (bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return ECG_TOO_LARGE;
  picture->width = trailer.width;
  picture->height = trailer.height;
  picture->stride = static_cast<size_t>(stride);
  picture->indices = nullptr;
  picture->rows_left_out = trailer.height - rows;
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

// The bytes the pixels are read from: the body as far as the file goes.
uint64_t PixelBytesInFile(TrailerInfo trailer, uint64_t file_bytes) {
  uint64_t body = PictureBodyBytes(trailer.width, trailer.height);
  return file_bytes < body ? file_bytes : body;
}

// The rows the file's bytes reach, the last perhaps in part.
uint32_t RowsReached(TrailerInfo trailer, uint64_t pixel_bytes) {
  if (trailer.width == 0) return trailer.height;
  return static_cast<uint32_t>((pixel_bytes + trailer.width - 1) / trailer.width);
}

EcgResult Fail(EcgResult result, EcgPicture *picture) {
  int saved = errno;
  EcgFreePicture(picture);
  errno = saved;
  return result;
}

// Frees the indices alone, so a caller's palette fields survive a failure.
EcgResult FailBody(EcgResult result, unsigned char *block, EcgPicture *picture) {
  int saved = errno;
  free(block);
  free(picture->indices);
  picture->indices = nullptr;
  errno = saved;
  return result;
}

bool ReadFromMemory(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got) {
  const EcgBytes *memory = static_cast<const EcgBytes *>(context);
  *got = offset >= memory->size ? 0 : memory->size - offset < bytes ? static_cast<size_t>(memory->size - offset) : bytes;
  if (*got > 0) memcpy(to, memory->data + offset, *got);
  return true;
}

}  // namespace

EcgSource EcgBytesSource(const EcgBytes *bytes) { return EcgSource{ReadFromMemory, const_cast<EcgBytes *>(bytes), bytes->size}; }

EcgResult EcgClassifySource(const EcgSource &source, TrailerInfo *trailer) {
  unsigned char tail[TRAILER_BYTES];
  const size_t want = source.file_bytes < TRAILER_BYTES ? static_cast<size_t>(source.file_bytes) : TRAILER_BYTES;
  size_t got = 0;
  if (want > 0 && !source.read(source.context, source.file_bytes - want, tail, want, &got)) return ECG_READ_FAILED;
  *trailer = ClassifyTrailer(tail, got);
  return ECG_OK;
}

EcgResult EcgReadPalette(const EcgSource &source, PaletteTable *table) {
  TrailerInfo trailer;
  EcgResult result = EcgClassifySource(source, &trailer);
  if (result != ECG_OK) return result;
  const long body_bytes = PaletteBodyBytes(trailer);
  if (body_bytes < 0) return ECG_NOT_A_PALETTE;
  unsigned char body[PALETTE_READ_BYTES];
  size_t got = 0;
  if (body_bytes > 0 && !source.read(source.context, 0, body, static_cast<size_t>(body_bytes), &got)) {
    return ECG_READ_FAILED;
  }
  ConvertPaletteBody(body, got, table);
  return ECG_OK;
}

uint32_t EcgRowsInBody(TrailerInfo trailer, uint64_t file_bytes) {
  uint64_t body = file_bytes > TRAILER_BYTES ? file_bytes - TRAILER_BYTES : 0;
  if (trailer.width == 0) return trailer.height;
  uint64_t rows = body / trailer.width;
  return rows < trailer.height ? static_cast<uint32_t>(rows) : trailer.height;
}

size_t EcgNameStart(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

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
    case ECG_NOT_REGULAR:
      return "not a regular file";
  }
  return "unknown failure";
}

void EcgFreePicture(EcgPicture *picture) {
  free(picture->indices);
  *picture = EcgPicture();
}

EcgResult EcgPictureKind(TrailerInfo trailer) {
  if (trailer.kind == TRAILER_IMAGE) return ECG_OK;
  return trailer.kind == TRAILER_PALETTE ? ECG_IS_PALETTE : ECG_NOT_A_PICTURE;
}

EcgResult EcgDecodeSource(const EcgSource &source, TrailerInfo trailer, const EcgDecodeOptions &options,
                          EcgPicture *picture) {
  const uint64_t file_bytes = source.file_bytes;
  const uint64_t pixel_bytes = PixelBytesInFile(trailer, file_bytes);
  const bool file_rows_only = options.rows == ECG_ROWS_THE_FILE_HOLDS && options.order == ECG_TOP_DOWN;
  EcgResult result = AllocatePicture(trailer, file_rows_only ? RowsReached(trailer, pixel_bytes) : trailer.height,
                                     options, picture);
  if (result != ECG_OK) return FailBody(result, nullptr, picture);
  picture->rows_in_file = EcgRowsInBody(trailer, file_bytes);

  const bool contiguous = BodyIsContiguous(*picture, options);
  unsigned char *block = contiguous || pixel_bytes == 0 ? nullptr : static_cast<unsigned char *>(malloc(kReadBlockBytes));
  if (!contiguous && pixel_bytes > 0 && !block) return FailBody(ECG_TOO_LARGE, nullptr, picture);
  uint32_t reported = 0;
  uint64_t done = 0;
  while (true) {
    size_t want = static_cast<size_t>(pixel_bytes - done < kReadBlockBytes ? pixel_bytes - done : kReadBlockBytes);
    size_t got = 0;
    unsigned char *to = contiguous ? picture->indices + done : block;
    if (want > 0 && !source.read(source.context, done, to, want, &got)) {
      return FailBody(ECG_READ_FAILED, block, picture);
    }
    if (!contiguous) PlaceBody(*picture, options, block, done, got);
    done += got;
    // A file that shrank while it was read ends the body where it ended.
    bool last = done >= pixel_bytes || got < want;
    if (!ReportRows(*picture, options, last ? PictureBodyBytes(trailer.width, trailer.height) : done, &reported)) {
      return FailBody(ECG_STOPPED, block, picture);
    }
    if (last) break;
  }
  free(block);
  return ECG_OK;
}

EcgResult EcgDecodeBytes(const unsigned char *file, size_t file_bytes, const unsigned char *palette_file,
                         size_t palette_bytes, const EcgDecodeOptions &options, EcgPicture *picture) {
  *picture = EcgPicture();
  const EcgBytes bytes = {file, file_bytes};
  const EcgSource source = EcgBytesSource(&bytes);
  TrailerInfo trailer;
  EcgResult result = EcgClassifySource(source, &trailer);
  if (result == ECG_OK) result = EcgPictureKind(trailer);
  if (result != ECG_OK) return result;

  SetGreyRamp(&picture->palette);
  if (palette_file) {
    const EcgBytes palette = {palette_file, palette_bytes};
    if (EcgReadPalette(EcgBytesSource(&palette), &picture->palette) != ECG_OK) return ECG_NOT_A_PALETTE;
    picture->palette_source = PALETTE_GIVEN;
  }
  result = EcgDecodeSource(source, trailer, options, picture);
  return result == ECG_OK ? ECG_OK : Fail(result, picture);
}

std::string EcgCompanionPath(const std::string &picture_path) {
  size_t name_start = EcgNameStart(picture_path);
  size_t dot = picture_path.rfind('.');
  size_t kept = dot != std::string::npos && dot >= name_start ? dot : picture_path.size();
  return picture_path.substr(0, kept) + "." PALETTE_COMPANION_EXTENSION;
}

std::string EcgDefaultPalettePath(const std::string &picture_path) {
  return picture_path.substr(0, EcgNameStart(picture_path)) + PALETTE_DEFAULT_NAME;
}

namespace {

unsigned char LowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

bool IsShiftJisLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

bool EqualIgnoringAsciiCase(const char *a, const char *b) { return EcgFoldAsciiCase(a) == EcgFoldAsciiCase(b); }

}  // namespace

bool EcgIsUtf8(const std::string &text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string EcgFoldAsciiCase(const std::string &name) {
  std::string folded = name;
  // No byte of a UTF-8 character past its first is ever ASCII; in Shift-JIS
  // a character's second byte may be one ('A' in 0x83 0x41, ア), which is no
  // letter of the name.
  const bool shift_jis = !EcgIsUtf8(name);
  for (size_t i = 0; i < folded.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(folded[i]);
    if (shift_jis && IsShiftJisLeadByte(byte)) {
      ++i;
      continue;
    }
    folded[i] = static_cast<char>(LowerAscii(byte));
  }
  return folded;
}

long EcgChooseNameIgnoringCase(const char *wanted, const char *const *names, size_t count) {
  long chosen = -1;
  for (size_t i = 0; i < count; ++i) {
    if (EqualIgnoringAsciiCase(names[i], wanted) && (chosen < 0 || strcmp(names[i], names[chosen]) < 0)) {
      chosen = static_cast<long>(i);
    }
  }
  return chosen;
}
