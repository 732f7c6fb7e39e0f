// The 32-byte trailer that ends every X680x0 ECG picture and EPL palette.
//
// Neither kind of file has a header: the body comes first, from offset 0, and
// the file is recognised by its last 32 bytes. Offsets below count from the
// trailer's first byte (file length - 32); numbers are big-endian.
//
//   +0  +2  +4      +6       +8                 +16    +20     +24        +32
//   | ? | ? | width | height | ? ? ? ? ? ? ? ?  | "EEL " | ".ECG" | ? ? ? ? ? ? ? ? |
//   '----- dimension block (16 bytes) ---------'-------- tag block (16 bytes) ------'
//
// The tag and the type text match ignoring the case of ASCII letters only.
// ".ECG" marks a picture: width x height bytes of palette indices, top row
// first, no padding. ".EPL" marks a palette: width x height 16-bit colour
// words (see format/palette.h). Bytes shown as ? are never interpreted.
//
// Everything here works on bytes the caller has read: no I/O, no allocation.
#ifndef VEMLOT_FORMAT_TRAILER_H
#define VEMLOT_FORMAT_TRAILER_H

#include <stddef.h>
#include <stdint.h>

#define TRAILER_BYTES 32
#define TRAILER_BLOCK_BYTES 16

enum TrailerKind {
  TRAILER_NO_FILE = 0,  // the file cannot be opened
  TRAILER_IMAGE = 1,    // tag "EEL " and type text ".ECG"
  TRAILER_PALETTE = 2,  // tag "EEL " and type text ".EPL"
  TRAILER_OTHER = 3,    // opened, but shorter than 16 bytes, untagged, or another type text
};

// A plain value owned by whoever made it. Width and height are defined for
// TRAILER_IMAGE and TRAILER_PALETTE only.
struct TrailerInfo {
  TrailerKind kind;
  uint16_t width;
  uint16_t height;
};

// Classifies a file from `tail`, its last `tail_bytes` bytes: the whole file
// when it is shorter than TRAILER_BYTES, else at least the last 32 (only those
// are looked at). Fewer than 16 bytes are TRAILER_OTHER; a
// tagged file of 16 to 31 bytes has no whole dimension block and reports
// 0 x 0, so nothing is ever taken from a partial trailer. Never
// TRAILER_NO_FILE: opening is the caller's business.
TrailerInfo ClassifyTrailer(const unsigned char *tail, size_t tail_bytes);

// The type text of a picture and of a palette, for WriteTrailer.
extern const char TRAILER_TYPE_PICTURE[4];
extern const char TRAILER_TYPE_PALETTE[4];

// Writes the trailer of a file of `type` (".ECG" or ".EPL") with the given
// size into `trailer`. Bytes that readers never interpret are written zero.
void WriteTrailer(const char type[4], uint16_t width, uint16_t height, unsigned char trailer[TRAILER_BYTES]);

// The bytes of a picture body, width x height; at most 4,294,836,225, which a
// 64-bit count always holds.
inline uint64_t PictureBodyBytes(uint16_t width, uint16_t height) {
  return static_cast<uint64_t>(width) * height;
}

// Where row `row` (0 is the top row) of a picture `width` wide starts in the
// body: rows follow one another with no padding.
inline uint64_t PictureRowOffset(uint16_t width, uint32_t row) { return static_cast<uint64_t>(width) * row; }

#endif
