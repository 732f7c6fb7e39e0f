// The bytes of the files writers make: an ECG picture (its indices, then its
// trailer) and an EPL palette (256 colour words, then a 16 x 16 ".EPL"
// trailer), emitted in file order to the caller's writer. Readers take far
// more than this (see format/trailer.h and format/palette.h); this is the one
// form every writer here emits, so all of them make the same files.
#ifndef VEMLOT_FORMAT_FILE_LAYOUT_H
#define VEMLOT_FORMAT_FILE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "format/palette.h"
#include "format/trailer.h"

// Receives each run of a file's bytes in order (`count` > 0); returns 0, or
// a non-zero value (an errno value, say) that stops the writing.
typedef int (*FileBytesWriter)(void *context, const unsigned char *bytes, size_t count);

// The palette writers make is always the whole 256-entry table, 16 x 16 as
// X680x0 palettes are laid out; entries past those in use are black.
#define PALETTE_FILE_SIDE 16
#define PALETTE_FILE_BYTES (2 * PALETTE_ENTRIES + TRAILER_BYTES)

// Emits the picture file of `indices`, `width` x `height` bytes top row first
// with no padding (the caller's; may be NULL when that is 0), then its
// trailer. Returns 0, or the writer's first non-zero result (nothing is
// emitted after it).
int WritePictureFile(const unsigned char *indices, uint16_t width, uint16_t height, FileBytesWriter write,
                     void *context);

// Emits the palette file of `words` (entry 0 first), PALETTE_FILE_BYTES in
// all. Returns 0, or the writer's non-zero result.
int WritePaletteFile(const uint16_t words[PALETTE_ENTRIES], FileBytesWriter write, void *context);

#endif
