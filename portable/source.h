// One decoder, fed from wherever a file's bytes are: bytes in memory, a file
// this system opened (portable/file.h), a stream a host hands over (the WIC
// codec's IStream). Each front end gives the decoder one read callback, as
// libspng's decoder takes a buffer, a stream or a file through one, and every
// route then runs the same steps:
//
//   classify    the last 32 bytes say picture, palette or neither (format/trailer.h)
//   the body    a picture's indices, laid out as asked, in one loop
//   the palette a palette's trailer says how much of its body counts, and
//               the colour words become the table (format/palette.h)
//
// So a picture decodes alike, reports progress alike and fails alike by
// every route, and a fix to how a damaged file is read is made once. Nothing
// here does I/O of its own: the callback does, and says when it failed.
#ifndef VEMLOT_PORTABLE_SOURCE_H
#define VEMLOT_PORTABLE_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "format/palette.h"
#include "format/trailer.h"
#include "portable/decode.h"

// A file's bytes, read at any offset.
struct EcgSource {
  // Reads up to `bytes` (> 0) at file offset `offset` into `to` and sets
  // `*got`: fewer only where the file ends (it may have shrunk since it was
  // measured, and a step may ask past the end). False when the read fails;
  // the source keeps why (errno for the file layer, an HRESULT for the WIC
  // codec's stream).
  bool (*read)(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);
  void *context;
  // The file's length as measured when it was opened: the trailer is its
  // last 32 bytes, and the body is read up to it and no further.
  uint64_t file_bytes;
};

// Bytes in memory, as a source (EcgBytesSource).
struct EcgBytes {
  const unsigned char *data;
  size_t size;
};

// A source over `bytes`, which must outlive it; its reads never fail.
EcgSource EcgBytesSource(const EcgBytes *bytes);

// Classifies the file by its last 32 bytes (the whole file when shorter):
// ECG_OK with `*trailer` set, or ECG_READ_FAILED.
EcgResult EcgClassifySource(const EcgSource &source, TrailerInfo *trailer);

// ECG_OK for a picture's trailer, else the refusal that says what it is
// (ECG_IS_PALETTE, ECG_NOT_A_PICTURE).
EcgResult EcgPictureKind(TrailerInfo trailer);

// Reads the palette in `source` into all 256 entries of `table`, as the
// plug-in reads one: ECG_OK; ECG_NOT_A_PALETTE for an ECG picture; or
// ECG_READ_FAILED. The table is untouched on failure. At most
// PALETTE_READ_BYTES of the body are read, whatever the trailer claims.
EcgResult EcgReadPalette(const EcgSource &source, PaletteTable *table);

// Lays out `picture` for `trailer` (a TRAILER_IMAGE, as EcgClassifySource
// gave it for this source) and fills its indices from `source`, as
// `options` ask. The palette fields are left as they are. ECG_OK,
// ECG_TOO_LARGE (sizes are checked before they are multiplied),
// ECG_READ_FAILED or ECG_STOPPED; on failure the indices are freed and the
// palette fields kept. A body cut short decodes as the plug-in reads it: the
// file's bytes from offset 0 (its trailer among them), then index 0.
EcgResult EcgDecodeSource(const EcgSource &source, TrailerInfo trailer, const EcgDecodeOptions &options,
                          EcgPicture *picture);

// The rows a picture's body holds whole in a file `file_bytes` long (its
// height at most; all of them when its width is 0). A front end that shows
// only the trailer says from this how damaged a file is.
uint32_t EcgRowsInBody(TrailerInfo trailer, uint64_t file_bytes);

#endif
