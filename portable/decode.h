// Decoding ECG pictures for programs that are not the SUSIE plug-in: ecgconv,
// the web page, the Qt image plug-in. Pictures come from bytes in memory or
// from a path; the result is plain memory, and failures are values with one
// text each (EcgResultText), so every front end reports them alike.
//
// Paths follow this system's own rules, not Windows': only '/' separates, a
// file name is bytes (0x5C is just a byte), there are no drive prefixes and no
// length limit but the system's. A folder is never a picture or a palette.
//
// The palette of a picture at a path is looked for as the plug-in looks for
// it: the companion (the picture's path with its extension replaced by
// ".EPL"), then "default.epl" in the same folder, then the grey ramp. Where
// the exact name is missing, a name in that folder that differs only in the
// case of ASCII letters serves, since these files come from a system whose
// names ignore case and are often copied in lower case.
#ifndef VEMLOT_PORTABLE_DECODE_H
#define VEMLOT_PORTABLE_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "format/palette.h"
#include "format/trailer.h"

enum EcgResult {
  ECG_OK = 0,
  ECG_NOT_A_PICTURE = 1,   // no "EEL " ".ECG" trailer
  ECG_IS_PALETTE = 2,      // an EPL palette, not a picture
  ECG_CANNOT_OPEN = 3,     // the file cannot be opened (errno tells why)
  ECG_IS_FOLDER = 4,       // a folder, which is never a picture or a palette
  ECG_READ_FAILED = 5,     // the system failed a read (errno tells why)
  ECG_TOO_LARGE = 6,       // the pixels do not fit this process's memory
  ECG_STOPPED = 7,         // the progress call asked to stop
  ECG_NOT_A_PALETTE = 8,   // a palette given by the user is an ECG picture
};

// The words a user is told for `result`: "not an ECG picture", "too large
// for the memory available", ... Never NULL; static storage.
const char *EcgResultText(EcgResult result);

enum EcgRowOrder {
  ECG_TOP_DOWN = 0,   // the file's order: row 0 is the top row
  ECG_BOTTOM_UP = 1,  // a DIB's order: the top row comes last
};

struct EcgDecodeOptions {
  EcgRowOrder order = ECG_TOP_DOWN;
  // Each row starts at a multiple of this many bytes (1 or 4 in practice; a
  // DIB takes 4). Padding bytes are 0.
  uint32_t row_alignment = 1;
  // Called as rows come into place (a large read brings many at once), with
  // the rows done so far (up to height) and the height; returning non-zero
  // stops with ECG_STOPPED. May be NULL.
  int (*progress)(void *context, uint32_t rows_done, uint32_t rows_total) = nullptr;
  void *progress_context = nullptr;
};

struct EcgPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  size_t stride = 0;                 // bytes from one row to the next
  unsigned char *indices = nullptr;  // stride x height bytes from malloc, or NULL when that is 0
  // Rows the body holds whole. A truncated body decodes as the plug-in reads
  // it: the file's bytes from offset 0 (its trailer among them), then index 0.
  uint32_t rows_in_file = 0;
  PaletteTable palette;
  PaletteSource palette_source = PALETTE_NOT_FOUND;
  std::string palette_path;          // the file that served; "" for the grey ramp or bytes
};

// Frees the indices and leaves an empty picture. Safe on an empty one.
void EcgFreePicture(EcgPicture *picture);

// Decodes a picture held in memory. `palette_file` (NULL for none) is a whole
// palette file's bytes, read as the plug-in reads one; without it the colours
// are the grey ramp. On failure `picture` is left empty.
EcgResult EcgDecodeBytes(const unsigned char *file, size_t file_bytes, const unsigned char *palette_file,
                         size_t palette_bytes, const EcgDecodeOptions &options, EcgPicture *picture);

// Decodes the picture at `path`, opened once. `palette_path` names the
// palette to use; NULL looks for it beside the picture (companion, default,
// grey ramp). A given palette that cannot be read fails the call. On failure
// `picture` is left empty; errno holds the system's reason for
// ECG_CANNOT_OPEN and ECG_READ_FAILED.
EcgResult EcgDecodeFile(const char *path, const char *palette_path, const EcgDecodeOptions &options,
                        EcgPicture *picture);

// The trailer of the file at `path`, read from its last 32 bytes alone:
// TRAILER_NO_FILE when it cannot be opened or is a folder.
TrailerInfo EcgReadTrailer(const char *path);

// Reads the palette file at `path` into `table`: ECG_OK, ECG_CANNOT_OPEN,
// ECG_IS_FOLDER, ECG_READ_FAILED or ECG_NOT_A_PALETTE (the table untouched
// on failure).
EcgResult EcgLoadPalette(const char *path, PaletteTable *table);

// The lookup beside the picture at `picture_path`: fills `table` from the
// companion, else the default, and says which served and its path; leaves
// `table` as it was and returns PALETTE_NOT_FOUND when neither does.
PaletteSource EcgLocatePalette(const char *picture_path, PaletteTable *table, std::string *served_path);

// The two names the lookup tries first, by this system's rules:
// "dir/a.b.EPL" for "dir/a.b.ECG", "dir/default.epl"; exposed for tests and
// for front ends that pair files themselves.
std::string EcgCompanionPath(const std::string &picture_path);
std::string EcgDefaultPalettePath(const std::string &picture_path);

#endif
