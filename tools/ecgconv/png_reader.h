// Reading any PNG that libpng reads as the 8-bit red, green and blue pixels
// the encoder takes (encoder/encoder.h).
//
// Every colour type and depth is read: indexed, grey and RGB, 1 to 16 bits,
// interlaced or not. 16-bit channels are scaled to 8 bits with rounding, so a
// 16-bit picture of 8-bit colours (each value times 257) reads as those very
// colours. Transparency (an alpha channel or a tRNS colour) is composited
// over a background colour, since an ECG picture has none. Colour values are
// taken as stored: gamma and colour profiles are not applied, as the
// pictures' makers see their values in the tools they drew with.
#ifndef VEMLOT_TOOLS_ECGCONV_PNG_READER_H
#define VEMLOT_TOOLS_ECGCONV_PNG_READER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct PngPixels {
  uint16_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3 bytes, top row first
  std::string kind;          // as a user is told it: "RGB with alpha, 16 bits", "indexed, 4 bits"
  bool transparent = false;  // some pixel was composited over the background
};

// The largest side an ECG picture's 16-bit width and height can hold.
const uint32_t PNG_READER_LARGEST_SIDE = 65535;

// Reads the PNG from `file` (the caller's, left open, read from where it
// stands). `background` is red, green, blue. False with `error` set to the
// reason in words: "not a PNG file", libpng's own for a damaged one ("IHDR:
// CRC error"), "ends before the picture does" for a cut-off one, the size for one
// wider or taller than 65535, or the memory. `pixels` is complete only on
// success.
bool ReadPng(FILE *file, const uint8_t background[3], PngPixels *pixels, std::string *error);

#endif
