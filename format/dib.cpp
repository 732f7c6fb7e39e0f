#include "format/dib.h"

#include <string.h>

#include "format/bytes.h"

void WriteDibInfo(unsigned char info[DIB_INFO_BYTES], uint16_t width, uint16_t height, const PaletteTable *palette) {
  WriteLittleEndian32(info + 0, DIB_INFO_HEADER_BYTES);  // biSize
  WriteLittleEndian32(info + 4, width);                  // biWidth
  WriteLittleEndian32(info + 8, height);                 // biHeight > 0: bottom row first
  WriteLittleEndian16(info + 12, 1);                     // biPlanes
  WriteLittleEndian16(info + 14, 8);                     // biBitCount
  WriteLittleEndian32(info + 16, 0);                     // biCompression = BI_RGB
  WriteLittleEndian32(info + 20, DibStride(width) * height);  // biSizeImage; below 2^32 for any 16-bit size
  memset(info + 24, 0, DIB_INFO_HEADER_BYTES - 24);  // densities and colour counts: none stated
  static_assert(sizeof palette->entries == 4 * PALETTE_ENTRIES, "a colour table entry is 4 bytes");
  memcpy(info + DIB_COLOUR_TABLE_OFFSET, palette->entries, sizeof palette->entries);
}
