// Assembly of the DIB that GetPicture hands a host, in blocks of Windows'
// local memory; its byte layout is format/dib.h's.
#ifndef VEMLOT_PLUGIN_PICTURE_H
#define VEMLOT_PLUGIN_PICTURE_H

#include <stdint.h>

#include "format/dib.h"
#include "format/palette.h"
#include "plugin/exports.h"

// Allocates the two blocks, writes the header and `palette`, and reads the
// `height` rows of `width` bytes of the picture at `path` into them, bottom row
// last in the file, first in the block. Calls `progress` (when not NULL) after
// each row. Each handle is stored as soon as it is allocated; on
// PLUGIN_NO_MEMORY and PLUGIN_READ_ERROR both are freed and set to NULL.
int DecodePictureToDib(const char *path, uint16_t width, uint16_t height, const PaletteTable *palette,
                       HLOCAL *header_block, HLOCAL *bits_block, ProgressCallback progress, LONG_PTR data);

#endif
