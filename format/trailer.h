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
#ifndef VEMLOT_FORMAT_TRAILER_H
#define VEMLOT_FORMAT_TRAILER_H

#include <stdint.h>

#define TRAILER_BYTES 32
#define TRAILER_BLOCK_BYTES 16

enum TrailerKind {
  TRAILER_NO_FILE = 0,  // the file cannot be opened
  TRAILER_IMAGE = 1,    // tag "EEL " and type text ".ECG"
  TRAILER_PALETTE = 2,  // tag "EEL " and type text ".EPL"
  TRAILER_OTHER = 3,    // opened, but shorter than 16 bytes, untagged, or another type text
};

// A value made afresh by each ReadTrailer call and owned by the caller. Width
// and height are defined for TRAILER_IMAGE and TRAILER_PALETTE only.
struct TrailerInfo {
  TrailerKind kind;
  uint16_t width;
  uint16_t height;
};

// Opens `path` for binary reading, reads at most its last 32 bytes, closes it
// on every path and classifies it. Never fails otherwise: a file that cannot
// be opened is TRAILER_NO_FILE. The file's name plays no part.
TrailerInfo ReadTrailer(const char *path);

#endif
