// The 8-bit device-independent bitmap the plug-in hands a host and ecgconv
// writes as a .bmp file: pure byte layout, no allocation.
//
//   header block, 1068 bytes            bits block, H x (W + 3) bytes
//   +0    BITMAPINFOHEADER (40)         row H-1 of the file (its top row) is the
//   +40   256 RGBQUAD colours (1024)    last in the block; each row starts at a
//   +1064 4 zero bytes                  multiple of S = W rounded up to 4
#ifndef VEMLOT_FORMAT_DIB_H
#define VEMLOT_FORMAT_DIB_H

#include <stdint.h>

#include "format/palette.h"

#define DIB_INFO_HEADER_BYTES 40
#define DIB_COLOUR_TABLE_OFFSET DIB_INFO_HEADER_BYTES
// BITMAPINFOHEADER and the 256 colours: what a .bmp file holds before its bits.
#define DIB_INFO_BYTES (DIB_INFO_HEADER_BYTES + 4 * PALETTE_ENTRIES)
// The block is 4 bytes longer than the BITMAPINFO, the size hosts have been
// handed for such pictures, and those 4 stay zero.
#define DIB_HEADER_BLOCK_BYTES 1068

// The row stride of the DIB: `width` rounded up to a multiple of four.
inline uint32_t DibStride(uint16_t width) { return (static_cast<uint32_t>(width) + 3) & ~3u; }

// Writes the BITMAPINFOHEADER of a bottom-up 8-bit picture and its 256
// colours into the first DIB_INFO_BYTES of `info`.
void WriteDibInfo(unsigned char info[DIB_INFO_BYTES], uint16_t width, uint16_t height, const PaletteTable *palette);

#endif
