// Decoding ECG pictures for programs that are not the SUSIE plug-in: ecgconv,
// the web page, the Qt image plug-in, the WIC codec. This part is pure: the
// result is plain memory, and failures are values with one text each
// (EcgResultText), so every front end reports them alike. It does no I/O, so
// the web page links it alone: pictures come from bytes in memory here, and
// from any other source through portable/source.h; portable/file.h reads
// files by this system's rules.
//
// The names of a picture's palettes follow this system's own rules, not
// Windows': only '/' separates, a file name is bytes (0x5C is just a byte),
// there are no drive prefixes and no length limit but the system's.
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
  ECG_NOT_REGULAR = 9,     // a device, FIFO or socket, which is never a picture or a palette
};

// The words a user is told for `result`: "not an ECG picture", "too large
// for the memory available", ... Never NULL; static storage.
const char *EcgResultText(EcgResult result);

enum EcgRowOrder {
  ECG_TOP_DOWN = 0,   // the file's order: row 0 is the top row
  ECG_BOTTOM_UP = 1,  // a DIB's order: the top row comes last
};

// How much of a picture the memory holds (see EcgDecodeOptions::rows).
enum EcgRowsKept {
  ECG_ALL_ROWS = 0,
  ECG_ROWS_THE_FILE_HOLDS = 1,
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
  // With ECG_ROWS_THE_FILE_HOLDS (top-down only; ignored for ECG_BOTTOM_UP)
  // the memory holds only the rows the file's bytes reach, and the picture's
  // rows_left_out says how many below them are index 0: a damaged file then
  // costs what its bytes are worth, not what its trailer claims.
  EcgRowsKept rows = ECG_ALL_ROWS;
};

struct EcgPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  size_t stride = 0;                 // bytes from one row to the next
  unsigned char *indices = nullptr;  // stride x (height - rows_left_out) bytes from malloc, or NULL when that is 0
  // Rows the body holds whole. A truncated body decodes as the plug-in reads
  // it: the file's bytes from offset 0 (its trailer among them), then index 0.
  uint32_t rows_in_file = 0;
  // Bottom rows `indices` does not hold, all index 0: height - rows_left_out
  // rows are in memory. Only ECG_ROWS_THE_FILE_HOLDS leaves rows out; code
  // that takes such a picture (the thumbnail shrinking) says so.
  uint32_t rows_left_out = 0;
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

// The palette of a picture is looked for as the plug-in looks for it: the
// companion (the picture's path with its extension replaced by ".EPL"), then
// "default.epl" in the same folder, then the grey ramp. These are the two
// names, by this system's rules: "dir/a.b.EPL" for "dir/a.b.ECG",
// "dir/default.epl"; for the file layer and for front ends that pair files
// themselves (the page).
std::string EcgCompanionPath(const std::string &picture_path);
std::string EcgDefaultPalettePath(const std::string &picture_path);

// Where the exact name is missing, a name in the same folder that differs
// only in the case of ASCII letters serves, since these files come from a
// system whose names ignore case and are often copied in lower case. A name
// that is not UTF-8 is read as Shift-JIS, whose characters' second bytes
// are never letters of the name (0x83 0x41 is ア, not ヂ's 0x83 0x61). Of
// several, the first in byte order (strcmp), so that the answer never
// depends on the order a folder or a user lists them in. Returns the index
// in `names` (`count` names, each NUL-terminated, the caller's) of the one
// that serves for `wanted` (a name without folder), or -1 for none; an exact
// match is one like any other here, since the caller tried it first.
long EcgChooseNameIgnoringCase(const char *wanted, const char *const *names, size_t count);

// Whether `text` is well-formed UTF-8 (no overlong forms, nothing past
// U+10FFFF's lead bytes): names that are not are read as Shift-JIS.
bool EcgIsUtf8(const std::string &text);

// `name` with its ASCII capitals made small: two names match ignoring case
// (EcgChooseNameIgnoringCase) exactly when these are equal, so a listing can
// be indexed by it.
std::string EcgFoldAsciiCase(const std::string &name);

// Where the name starts in `path`: past its last '/', else 0.
size_t EcgNameStart(const std::string &path);

#endif
