// Reading and writing the colours of an EPL palette.
//
// An EPL body starts at offset 0 and holds 16-bit big-endian colour words,
// entry 0 first; a tagged palette (trailer ".EPL", see format/trailer.h)
// holds width x height of them, an untagged file is taken as 256 raw words,
// and an ECG picture is never a palette.
//
//   colour word, bit 15 first:  G G G G G R R R | R R B B B B B x
//                               green 15-11, red 10-6, blue 5-1, bit 0 unused
//
// Each 5-bit level v widens to 8 bits as (v << 3) | (v >> 2), so 0 and 31 reach
// 0 and 255 exactly. Where the palette file lives is not this file's business:
// the plug-in and the portable programs each find it by their own path rules.
#ifndef VEMLOT_FORMAT_PALETTE_H
#define VEMLOT_FORMAT_PALETTE_H

#include <stddef.h>
#include <stdint.h>

#include "format/trailer.h"

#define PALETTE_ENTRIES 256
// 256 words of 2 bytes: the most a 256-entry table can use, so nothing more
// of a palette file is ever read.
#define PALETTE_READ_BYTES 512
#define PALETTE_LEVELS 32

// One entry in the byte order of a DIB's colour table (the plug-in hands the
// table over as RGBQUADs and checks the layout at compile time).
struct PaletteColour {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;  // always 0
};

// 256 entries in the order of the palette file.
struct PaletteTable {
  PaletteColour entries[PALETTE_ENTRIES];
};

// The palettes a picture's colours are looked for in, beside it: first its
// companion, the picture's name with everything from the last '.' of its
// file name replaced by '.' and this extension ("a.b.EPL" for "a.b.ECG"),
// then the folder's default palette. Each reader builds the paths by its own
// system's rules (the plug-in's ANSI paths, POSIX, Windows' wide paths).
#define PALETTE_COMPANION_EXTENSION "EPL"
#define PALETTE_DEFAULT_NAME "default.epl"

// Where a lookup found its colours.
enum PaletteSource {
  PALETTE_FROM_COMPANION = 0,  // the picture's path with ".EPL"
  PALETTE_FROM_DEFAULT = 1,    // "default.epl" in the picture's folder
  PALETTE_NOT_FOUND = 2,       // neither: the table is as it was
  PALETTE_GIVEN = 3,           // named by the user (portable programs only)
};

// One colour word to its table entry.
PaletteColour ConvertColourWord(uint16_t word);

// The colour word of three 5-bit levels (each 0 to 31); bit 0 is written 0.
uint16_t MakeColourWord(unsigned red, unsigned green, unsigned blue);

// The 5-bit level an 8-bit channel value is nearest to, such that widening
// it again gives the closest value the machine can show.
unsigned NearestLevel(uint8_t value);

// Entry i becomes the grey (i, i, i).
void SetGreyRamp(PaletteTable *table);

// How many bytes of a palette file's body to read, from its trailer: -1 when
// the file is no palette (a picture, or no file); otherwise 0 to
// PALETTE_READ_BYTES. Width x height is checked against the 256 words a table
// holds before it is doubled, so 65535 x 65535 cannot overflow.
long PaletteBodyBytes(TrailerInfo trailer);

// Fills all 256 entries of `table` from the first `body_bytes` bytes of
// `body` (at most PALETTE_READ_BYTES are used): entries the bytes do not
// reach are black, as a short palette file shows them.
void ConvertPaletteBody(const unsigned char *body, size_t body_bytes, PaletteTable *table);

// The whole reading of a palette file held in memory: its trailer decides
// how much body counts. Returns 0 with all 256 entries written, 1 (the table
// untouched) when the bytes are an ECG picture.
int ConvertPaletteFile(const unsigned char *file, size_t file_bytes, PaletteTable *table);

#endif
