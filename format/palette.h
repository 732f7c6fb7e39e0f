// Finding, reading and converting the palette of an ECG picture.
//
// A picture's colours live in an EPL file beside it: first the picture's path
// with the extension ".EPL", then "default.epl" in the same folder. An EPL
// body starts at offset 0 and holds 16-bit big-endian colour words, entry 0
// first; a tagged palette (trailer ".EPL", see format/trailer.h) holds width x
// height of them, an untagged file is taken as 256 raw words.
//
//   colour word, bit 15 first:  G G G G G R R R | R R B B B B B x
//                               green 15-11, red 10-6, blue 5-1, bit 0 unused
//
// Each 5-bit level v widens to 8 bits as (v << 3) | (v >> 2), so 0 and 31 reach
// 0 and 255 exactly.
#ifndef VEMLOT_FORMAT_PALETTE_H
#define VEMLOT_FORMAT_PALETTE_H

#include <stdint.h>

#include "platform/platform.h"

#define PALETTE_ENTRIES 256
// 256 words of 2 bytes: the most a 256-entry table can use, so nothing more
// of a palette file is ever read.
#define PALETTE_READ_BYTES 512
// Windows' MAX_PATH: derived paths must open through the classic ANSI calls,
// which take no more, the zero byte included.
#define PALETTE_PATH_BYTES 260

// 256 entries in the order of the palette file; rgbReserved is always 0.
struct PaletteTable {
  RGBQUAD entries[PALETTE_ENTRIES];
};

// Where a lookup found its colours.
enum PaletteSource {
  PALETTE_FROM_COMPANION = 0,  // the picture's path with ".EPL"
  PALETTE_FROM_DEFAULT = 1,    // "default.epl" in the picture's folder
  PALETTE_NOT_FOUND = 2,       // neither: the table is as it was
};

// One colour word to its table entry.
RGBQUAD ConvertColourWord(uint16_t word);

// Entry i becomes the grey (i, i, i).
void SetGreyRamp(PaletteTable *table);

// Writes `source` with everything from the last '.' of its file name replaced
// by '.' and `extension` into `destination`. A file name without a '.' gets
// the extension appended. Returns 0 on success, 1 when the result does not
// fit PALETTE_PATH_BYTES with its zero byte (`destination` is then "").
int ReplaceExtension(const char *source, char destination[PALETTE_PATH_BYTES], const char *extension);

// Writes the path of "default.epl" in the folder of `path` into
// `destination`. Returns 0 on success, 1 when it does not fit (`destination`
// is then "").
int DefaultPalettePath(const char *path, char destination[PALETTE_PATH_BYTES]);

// Reads the palette file at `path` into `table`. Returns 0 when all 256
// entries are written, 1 when none are: the file cannot be opened, or it is
// an ECG picture. A short file is no failure; entries it does not reach are black.
int LoadPalette(const char *path, PaletteTable *table);

// The lookup for the picture at `picture_path`: the companion, then only if
// that failed the default. Fills `table` from the first that loads and says
// which; `served_path`, when not NULL, receives that file's path ("" for none).
PaletteSource LocatePalette(const char *picture_path, PaletteTable *table, char served_path[PALETTE_PATH_BYTES]);

// LocatePalette for callers that need not know which file served, if any.
void FindPalette(const char *picture_path, PaletteTable *table);

#endif
