// The 14-byte BITMAPFILEHEADER that turns a DIB into a .bmp file: "BM", the
// file's size, two reserved words, and where the bits start. Little-endian.
#ifndef VEMLOT_TOOLS_BMP_FILE_H
#define VEMLOT_TOOLS_BMP_FILE_H

#include <stdint.h>

#define BMP_FILE_HEADER_BYTES 14

// False when the file would pass the 4 GiB a .bmp file can describe.
inline bool MakeBmpFileHeader(unsigned char header[BMP_FILE_HEADER_BYTES], uint64_t info_bytes, uint64_t bits_bytes) {
  uint64_t file_bytes = BMP_FILE_HEADER_BYTES + info_bytes + bits_bytes;
  if (file_bytes > 0xFFFFFFFFu) return false;
  uint64_t fields[] = {file_bytes, 0, BMP_FILE_HEADER_BYTES + info_bytes};  // size, reserved, bits offset
  header[0] = 'B';
  header[1] = 'M';
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < 4; ++i) header[2 + 4 * f + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
  }
  return true;
}

#endif
