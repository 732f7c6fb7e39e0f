// GetPictureInfo and GetPicture on any picture file and host arguments.
//
// Input: byte 0 the input flag's low byte, byte 1 which allocation to refuse
// (0 none, 1 the header block, 2 the bits block), bytes 2-3 the row after
// which the progress function stops (big-endian; FFFF never, FFFE no progress
// function), byte 4 the length in 4-byte units of a companion palette that
// follows (0: none), then the palette, then the picture file.
#include <string.h>

#include <string>
#include <vector>

#include "format/palette.h"
#include "fuzz/fuzz_common.h"
#include "platform/standin.h"
#include "plugin/exports.h"

namespace {

// Enough for every picture a fuzzer makes quickly; larger ones are refused
// as a host without the memory would refuse them.
const SIZE_T kLargestBlock = 1u << 22;

// Counts the calls Progress has had in the current GetPicture run, and so is also the row number
// the next call must carry. It has to be zeroed before each run, or the first report of the next
// input would look out of order.
int rows_reported;
// Row whose report makes Progress ask for a stop. It is -1 for no stop, which no accepted row
// number equals.
int stop_after;

// Accepts only rows 0, 1, 2 and so on without a gap, and returns 1 on row stop_after. Because done
// must be below total, a picture of height 0 may not report at all.
int WINAPI Progress(int done, int total, LONG_PTR data) {
  FUZZ_CHECK(done == rows_reported && data == 0x7E57, "progress out of order or data word changed");
  FUZZ_CHECK(total >= 0 && done < total, "progress beyond its total");
  ++rows_reported;
  return done == stop_after ? 1 : 0;
}

// Reads byte by byte, so the block needs no alignment. The top byte is widened to unsigned first,
// since shifting it as an int could reach the sign bit.
uint32_t Little32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Expects success only for a picture trailer with bit 0 of the flag clear. The record is filled
// with a pattern beforehand so that a write on failure shows up in the comparison.
void CheckInfo(const std::string &path, unsigned flag, const TrailerInfo &want) {
  PictureInfo info;
  memset(&info, 0xA7, sizeof info);
  PictureInfo untouched = info;
  int result = GetPictureInfo(path.c_str(), 0, flag, &info);
  bool ok = !(flag & 1) && want.kind == TRAILER_IMAGE;
  FUZZ_CHECK(result == (ok ? PLUGIN_OK : PLUGIN_UNSUPPORTED), "GetPictureInfo's result differs");
  if (ok) {
    FUZZ_CHECK(info.width == want.width && info.height == want.height && info.colorDepth == 8, "wrong record");
  } else {
    FUZZ_CHECK(memcmp(&info, &untouched, sizeof info) == 0, "record written on failure");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  unsigned flag = data[0];
  unsigned refuse = data[1] % 3;
  unsigned stop = static_cast<unsigned>(data[2] << 8 | data[3]);
  size_t palette_size = data[4] * 4u;
  // A palette length beyond the input is cut to what is left, and the picture is then an empty
  // file.
  if (palette_size > size - 5) palette_size = size - 5;
  const uint8_t *palette = data + 5;
  const uint8_t *picture = palette + palette_size;
  size_t picture_size = size - 5 - palette_size;

  static const std::string path = ScratchPath("picture.ECG");
  static const std::string companion = ScratchPath("picture.EPL");
  WriteWhole(path, picture, picture_size);
  if (palette_size) {
    WriteWhole(companion, palette, palette_size);
  } else {
    // The path is the same for every input, so a companion left by an earlier one would otherwise
    // still lie beside this picture.
    remove(companion.c_str());
  }
  StandinSetLargestBlock(kLargestBlock);
  StandinReset();
  int descriptors = OpenDescriptors();
  TrailerInfo want = OracleTrailer(picture, picture_size);

  CheckInfo(path, flag, want);

  rows_reported = 0;
  stop_after = stop == 0xFFFF || stop == 0xFFFE ? -1 : static_cast<int>(stop);
  StandinRefuseAllocation(refuse);
  // The address of a local is neither null nor a block's handle, so it tells "never written" apart
  // from "cleared".
  char sentinel;
  HLOCAL header = &sentinel, bits = &sentinel;
  int result = GetPicture(path.c_str(), 0, flag, &header, &bits, stop == 0xFFFE ? nullptr : Progress, 0x7E57);
  FUZZ_CHECK(OpenDescriptors() == descriptors, "GetPicture left a file open");
  FUZZ_CHECK(StandinLockedBlocks() == 0, "a block is still locked");

  if ((flag & 1) || want.kind != TRAILER_IMAGE) {
    FUZZ_CHECK(result == PLUGIN_UNSUPPORTED, "a file that is no picture was not refused");
    FUZZ_CHECK(header == &sentinel && bits == &sentinel, "variables written on refusal");
    FUZZ_CHECK(StandinLiveBlocks() == 0, "blocks left after a refusal");
    return 0;
  }
  const uint32_t width = want.width, height = want.height, stride = (width + 3) & ~3u;
  // Counted with width + 3 rather than the rounded stride, and in 64 bits: 65535 x 65535 needs
  // 4295032830, which 32 bits cannot hold.
  const uint64_t bits_bytes = static_cast<uint64_t>(height) * (width + 3);
  if (refuse != 0 || bits_bytes > kLargestBlock) {
    FUZZ_CHECK(result == PLUGIN_NO_MEMORY, "a refused allocation was not reported");
    FUZZ_CHECK(header == nullptr, "the header variable still holds a handle after a failure");
    // The header block comes first. When it is refused the bits variable must stay untouched; when
    // the bits block fails, both variables must be null.
    FUZZ_CHECK(refuse == 1 ? bits == &sentinel : bits == nullptr, "the bits variable is wrong after a failure");
    FUZZ_CHECK(StandinLiveBlocks() == 0, "blocks left after a failure");
    return 0;
  }
  // With height 3, a stop at row 2 still counts as aborted although every row was reported, while
  // a stop at row 3 is never reached.
  bool stopped = stop_after >= 0 && static_cast<uint32_t>(stop_after) < height;
  FUZZ_CHECK(result == (stopped ? PLUGIN_ABORTED : PLUGIN_OK), "wrong result for a decoded picture");
  // This holds for an aborted picture too: the caller gets both blocks and has to free them.
  FUZZ_CHECK(StandinLiveBlocks() == 2, "a decoded picture must hand over exactly two blocks");
  FUZZ_CHECK(stop == 0xFFFE || rows_reported == (stopped ? stop_after + 1 : static_cast<int>(height)),
             "progress not reported once a row");
  FUZZ_CHECK(StandinBlockSize(header) == 1068 && StandinBlockSize(bits) >= static_cast<SIZE_T>(stride) * height,
             "blocks too small");

  const uint8_t *h = static_cast<const uint8_t *>(LocalLock(header));
  FUZZ_CHECK(Little32(h) == 40 && Little32(h + 4) == width && Little32(h + 8) == height &&
                 Little32(h + 20) == stride * height,
             "header disagrees with the trailer");
  const uint8_t *b = static_cast<const uint8_t *>(LocalLock(bits));
  // The row that asks for the stop is already stored, hence the + 1.
  uint32_t rows_read = stopped ? static_cast<uint32_t>(stop_after) + 1 : height;
  for (uint32_t k = 0; k < height && b; ++k) {
    // The file runs top down and the bits bottom up: with height 3, file row 0 lies at 2 * stride.
    const uint8_t *row = b + static_cast<size_t>(height - 1 - k) * stride;
    for (uint32_t x = 0; x < stride; ++x) {
      uint64_t at = static_cast<uint64_t>(k) * width + x;
      // Stride padding, rows after a stop and positions past the end of the file must be zero. The
      // limit is the whole file's size, so the trailer's bytes count as pixels when the body is
      // short.
      uint8_t expected = (k < rows_read && x < width && at < picture_size) ? picture[at] : 0;
      FUZZ_CHECK(row[x] == expected, "a pixel differs from the file");
    }
  }
  LocalUnlock(header);
  if (b) LocalUnlock(bits);
  LocalFree(header);
  LocalFree(bits);
  FUZZ_CHECK(StandinLiveBlocks() == 0, "blocks left after the host freed its two");
  return 0;
}
