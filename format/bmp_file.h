// The 14-byte BITMAPFILEHEADER that turns the DIB of format/dib.h into a
// .bmp file. Little-endian:
//
//   +0  +2           +6         +10                 +14
//   | "BM" | file bytes | 0  0  0  0 | offset of the bits |
//
// The bits start right after the header and the DIB's BITMAPINFO, so the
// offset is 14 + the info's bytes.
#ifndef VEMLOT_FORMAT_BMP_FILE_H
#define VEMLOT_FORMAT_BMP_FILE_H

#include <stdint.h>

#include "format/bytes.h"

#define BMP_FILE_HEADER_BYTES 14

// Writes the header of a file of `info_bytes` of BITMAPINFO and `bits_bytes`
// of bits. False (the header unwritten) when the file would pass the 4 GiB
// its 32-bit size can describe.
inline bool MakeBmpFileHeader(unsigned char header[BMP_FILE_HEADER_BYTES], uint64_t info_bytes, uint64_t bits_bytes) {
  const uint64_t file_bytes = BMP_FILE_HEADER_BYTES + info_bytes + bits_bytes;
  if (file_bytes > 0xFFFFFFFFu) return false;
  header[0] = 'B';
  header[1] = 'M';
  WriteLittleEndian32(header + 2, static_cast<uint32_t>(file_bytes));
  WriteLittleEndian32(header + 6, 0);  // two reserved words
  WriteLittleEndian32(header + 10, static_cast<uint32_t>(BMP_FILE_HEADER_BYTES + info_bytes));
  return true;
}

#endif
