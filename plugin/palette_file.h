// The plug-in's palette lookup: derived paths by Windows' ANSI rules, files
// read through the C runtime.
//
// A picture's colours live in an EPL file beside it: first the picture's path
// with the extension ".EPL", then "default.epl" in the same folder (the names
// are format/palette.h's, as is reading the palette's bytes).
#ifndef VEMLOT_PLUGIN_PALETTE_FILE_H
#define VEMLOT_PLUGIN_PALETTE_FILE_H

#include "format/palette.h"

// Windows' MAX_PATH: derived paths must open through the classic ANSI calls,
// which take no more, the zero byte included.
#define PALETTE_PATH_BYTES 260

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
