// Writes the 32-byte trailer of an ECG picture or EPL palette, for the tools
// that make sample and benchmark files. Bytes that readers never interpret
// are left zero.
#ifndef VEMLOT_TOOLS_TRAILER_WRITER_H
#define VEMLOT_TOOLS_TRAILER_WRITER_H

#include <stdint.h>
#include <string.h>

// `type` is ".ECG" or ".EPL"; width and height go big-endian at offsets 4 and 6.
inline void MakeTrailer(const char type[4], uint16_t width, uint16_t height, unsigned char trailer[32]) {
  memset(trailer, 0, 32);
  trailer[4] = static_cast<unsigned char>(width >> 8);
  trailer[5] = static_cast<unsigned char>(width);
  trailer[6] = static_cast<unsigned char>(height >> 8);
  trailer[7] = static_cast<unsigned char>(height);
  memcpy(trailer + 16, "EEL ", 4);
  memcpy(trailer + 20, type, 4);
}

#endif
