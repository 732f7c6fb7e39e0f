// Assembly of the DIB that GetPicture hands a host, shared with the portable
// tools so that they deliver exactly what the plug-in does.
//
//   header block, 1068 bytes            bits block, H x (W + 3) bytes
//   +0    BITMAPINFOHEADER (40)         row H-1 of the file (its top row) is the
//   +40   256 RGBQUAD colours (1024)    last in the block; each row starts at a
//   +1064 4 zero bytes                  multiple of S = W rounded up to 4
#ifndef VEMLOT_PLUGIN_PICTURE_H
#define VEMLOT_PLUGIN_PICTURE_H

#include <stdint.h>

#include "format/palette.h"
#include "plugin/exports.h"

#define DIB_INFO_HEADER_BYTES 40
// The BITMAPINFO of an 8-bit DIB is 1064 bytes; the block is 4 bytes longer,
// the size hosts have been handed for such pictures, and those 4 stay zero.
#define DIB_HEADER_BLOCK_BYTES 1068
#define DIB_COLOUR_TABLE_OFFSET DIB_INFO_HEADER_BYTES

// The row stride of the DIB: `width` rounded up to a multiple of four.
inline uint32_t DibStride(uint16_t width) { return (static_cast<uint32_t>(width) + 3) & ~3u; }

// Allocates the two blocks, writes the header and `palette`, and reads the
// `height` rows of `width` bytes of the picture at `path` into them, bottom row
// last in the file, first in the block. Calls `progress` (when not NULL) after
// each row. Each handle is stored as soon as it is allocated; on
// PLUGIN_NO_MEMORY and PLUGIN_READ_ERROR both are freed and set to NULL.
int DecodePictureToDib(const char *path, uint16_t width, uint16_t height, const PaletteTable *palette,
                       HLOCAL *header_block, HLOCAL *bits_block, ProgressCallback progress, LONG_PTR data);

#endif
