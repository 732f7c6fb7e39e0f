// The portable decoder on any picture bytes, palette bytes and layout, by
// both routes: the bytes in memory and the file layer (the same bytes in a
// memory file, read through its path). Every index must be the oracle's, in
// the order and stride asked for, both routes must agree on everything, and
// progress must reach the height.
//
// Input: byte 0 the layout (bit 0 bottom-up, bit 1 rows at multiples of 4,
// bit 2 a palette follows, bit 3 only the rows the file holds), byte 1 the
// palette's length in 4-byte units, then the palette, then the picture file.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/fuzz_common.h"
#include "portable/decode.h"
#include "portable/file.h"

namespace {

// Pictures larger than this are not decoded: the fuzzer would spend its time
// filling memory rather than finding faults.
const uint64_t kLargestBody = uint64_t(1) << 16;

// A file in memory, named by a path the file layer opens like any other.
struct MemoryFile {
  int fd = -1;
  std::string path;
  MemoryFile(const uint8_t *data, size_t size) {
    fd = memfd_create("vemlot-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot make a memory file");
    FUZZ_CHECK(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size), "short write of a memory file");
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() { close(fd); }
};

int NoteProgress(void *context, uint32_t rows_done, uint32_t rows_total) {
  uint32_t *last = static_cast<uint32_t *>(context);
  FUZZ_CHECK(rows_done > *last && rows_done <= rows_total, "progress went back or past the height");
  *last = rows_done;
  return 0;
}

void ExpectSamePicture(const EcgPicture &a, const EcgPicture &b) {
  FUZZ_CHECK(a.width == b.width && a.height == b.height && a.stride == b.stride, "the routes differ in size");
  FUZZ_CHECK(a.rows_in_file == b.rows_in_file && a.rows_left_out == b.rows_left_out, "the routes count rows apart");
  size_t bytes = a.stride * (a.height - a.rows_left_out);
  FUZZ_CHECK((a.indices == nullptr) == (b.indices == nullptr), "one route made no memory");
  FUZZ_CHECK(bytes == 0 || memcmp(a.indices, b.indices, bytes) == 0, "the routes differ in an index");
  FUZZ_CHECK(memcmp(&a.palette, &b.palette, sizeof a.palette) == 0, "the routes differ in a colour");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  bool bottom_up = data[0] & 1, aligned = data[0] & 2, with_palette = data[0] & 4, file_rows = data[0] & 8;
  size_t palette_size = data[1] * 4u;
  if (palette_size > size - 2) palette_size = size - 2;
  const uint8_t *palette = data + 2;
  const uint8_t *file = palette + palette_size;
  size_t file_size = size - 2 - palette_size;

  TrailerInfo want = OracleTrailer(file, file_size);
  // Holding only the file's rows, a picture costs its bytes: any claimed size is decoded.
  const bool costs_its_bytes = file_rows && !bottom_up;
  if (want.kind == TRAILER_IMAGE && PictureBodyBytes(want.width, want.height) > kLargestBody && !costs_its_bytes) {
    return 0;
  }
  EcgDecodeOptions options;
  options.order = bottom_up ? ECG_BOTTOM_UP : ECG_TOP_DOWN;
  options.row_alignment = aligned ? 4 : 1;
  options.rows = file_rows ? ECG_ROWS_THE_FILE_HOLDS : ECG_ALL_ROWS;
  options.progress = NoteProgress;
  uint32_t progress_in_memory = 0, progress_from_file = 0;
  options.progress_context = &progress_in_memory;
  EcgPicture picture;
  EcgResult result = EcgDecodeBytes(file, file_size, with_palette ? palette : nullptr, palette_size, options, &picture);

  MemoryFile picture_file(file, file_size), palette_file(palette, palette_size);
  options.progress_context = &progress_from_file;
  EcgPicture from_file;
  const int descriptors = OpenDescriptors();
  EcgResult file_result = EcgDecodeFile(picture_file.path.c_str(), with_palette ? palette_file.path.c_str() : nullptr,
                                        options, &from_file);
  FUZZ_CHECK(OpenDescriptors() == descriptors, "the file route left a file open");
  FUZZ_CHECK(file_result == result, "the routes give different results");
  if (result == ECG_OK) ExpectSamePicture(picture, from_file);
  EcgFreePicture(&from_file);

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
  FUZZ_CHECK(progress_in_memory == want.height && progress_from_file == want.height,
             "progress did not reach the height");
  size_t stride = aligned ? (want.width + 3u) & ~3u : want.width;
  FUZZ_CHECK(picture.stride == stride, "stride differs from the layout asked for");
  uint64_t body = PictureBodyBytes(want.width, want.height);
  uint64_t in_file = file_size < body ? file_size : body;
  // Only the rows the file's bytes reach are held when asked, top-down.
  uint32_t held = want.height;
  if (file_rows && !bottom_up && want.width) held = static_cast<uint32_t>((in_file + want.width - 1) / want.width);
  FUZZ_CHECK(picture.rows_left_out == want.height - held, "rows left out miscounted");
  for (uint32_t y = 0; y < held; ++y) {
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
