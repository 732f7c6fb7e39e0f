#include "plugin/picture.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <stddef.h>

#include "format/trailer.h"

// The colour table is copied into the host's block as it is: the format's
// colour type must be laid out as Windows' RGBQUAD.
static_assert(sizeof(PaletteColour) == sizeof(RGBQUAD), "a colour is an RGBQUAD");
static_assert(offsetof(PaletteColour, blue) == offsetof(RGBQUAD, rgbBlue) &&
                  offsetof(PaletteColour, green) == offsetof(RGBQUAD, rgbGreen) &&
                  offsetof(PaletteColour, red) == offsetof(RGBQUAD, rgbRed) &&
                  offsetof(PaletteColour, reserved) == offsetof(RGBQUAD, rgbReserved),
              "a colour's bytes are in RGBQUAD's order");

namespace {

const UINT kBlockFlags = LMEM_MOVEABLE | LMEM_ZEROINIT;

// The C runtime's own 4 KiB buffer makes every row of 4096 pixels a system
// call of its own. Under Wine, 64 KiB aligned to 64 bytes took 1 to 26 %
// less time than 16 KiB from 512 x 512 to 65535 x 64, and no more at any
// size (bench/file_buffer_sizes.sh, which builds the others by setting the
// cache variables VEMLOT_FILE_BUFFER_BYTES and VEMLOT_FILE_BUFFER_ALIGNMENT,
// 65536 and 64 by default). It sits safely on a host thread's stack:
// threads reserve the program's 1 MiB unless the host asks for less, and the
// compiler's stack probe commits the pages one by one as they are needed.
const size_t kFileBufferBytes = VEMLOT_FILE_BUFFER_BYTES;

// Frees both blocks and clears the host's variables, so that no handle the
// host holds after a failure refers to a freed block.
void ReleaseBlocks(HLOCAL *header_block, HLOCAL *bits_block) {
  if (*header_block) LocalFree(*header_block);
  *header_block = nullptr;
  if (*bits_block) LocalFree(*bits_block);
  *bits_block = nullptr;
}

}  // namespace

int DecodePictureToDib(const char *path, uint16_t width, uint16_t height, const PaletteTable *palette,
                       HLOCAL *header_block, HLOCAL *bits_block, ProgressCallback progress, LONG_PTR data) {
  *header_block = LocalAlloc(kBlockFlags, DIB_HEADER_BLOCK_BYTES);
  if (!*header_block) return PLUGIN_NO_MEMORY;

  // H x (W + 3) reaches 4,295,032,830 bytes for 65535 x 65535, past what a
  // 32-bit size holds: a size that does not fit is refused like any block
  // that cannot be had, never truncated into a block smaller than S x H.
  uint64_t bits_bytes = static_cast<uint64_t>(height) * (static_cast<uint64_t>(width) + 3);
  *bits_block = bits_bytes <= SIZE_MAX ? LocalAlloc(kBlockFlags, static_cast<SIZE_T>(bits_bytes)) : nullptr;
  if (!*bits_block) {
    ReleaseBlocks(header_block, bits_block);
    return PLUGIN_NO_MEMORY;
  }

  unsigned char *header = static_cast<unsigned char *>(LocalLock(*header_block));
  // A block of 0 bytes (a picture of height 0) has no memory to lock.
  unsigned char *bits = static_cast<unsigned char *>(LocalLock(*bits_block));
  if (!header || (!bits && bits_bytes != 0)) {
    ReleaseBlocks(header_block, bits_block);
    return PLUGIN_NO_MEMORY;
  }
  WriteDibInfo(header, width, height, palette);

  FILE *file = fopen(path, "rb");
  if (!file) {
    ReleaseBlocks(header_block, bits_block);
    return PLUGIN_READ_ERROR;
  }
  alignas(VEMLOT_FILE_BUFFER_ALIGNMENT) char file_buffer[kFileBufferBytes];
  setvbuf(file, file_buffer, _IOFBF, sizeof file_buffer);

  // Each row is one read straight into its place; a short read leaves the
  // zeros of the allocation, which is what a truncated file should show.
  const size_t stride = DibStride(width);
  for (uint32_t k = 0; k < height; ++k) {
    const size_t got = fread(bits + (height - 1 - k) * stride, 1, width, file);
    (void)got;
    // The total is the height, so the host's ratio runs to (H - 1) / H.
    if (progress && progress(static_cast<int>(k), static_cast<int>(height), data) != 0) {
      LocalUnlock(*header_block);
      LocalUnlock(*bits_block);
      fclose(file);
      return PLUGIN_ABORTED;
    }
  }
  LocalUnlock(*bits_block);
  LocalUnlock(*header_block);
  fclose(file);
  return PLUGIN_OK;
}
