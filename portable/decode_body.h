// The one decode loop, which both routes feed: the bytes in memory
// (EcgDecodeBytes) and the file layer (portable/file.h), so both give the
// same picture, report progress alike and stop alike. Internal to portable/.
#ifndef VEMLOT_PORTABLE_DECODE_BODY_H
#define VEMLOT_PORTABLE_DECODE_BODY_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "format/trailer.h"
#include "portable/decode.h"

// Where the loop takes the file's bytes from.
struct EcgBodySource {
  // Reads up to `bytes` (> 0) at file offset `offset` into `to` and sets
  // `*got`: fewer only where the file ends (it may have shrunk since it was
  // measured). false when the read fails, errno telling why.
  bool (*read)(void *context, uint64_t offset, unsigned char *to, size_t bytes, size_t *got);
  void *context;
};

// Lays out `picture` for `trailer` (a TRAILER_IMAGE) and fills its indices
// from `source`, a file `file_bytes` long, as options ask. The palette
// fields are left as they are. ECG_OK, ECG_TOO_LARGE, ECG_READ_FAILED or
// ECG_STOPPED; on failure the indices are freed (the palette fields kept).
EcgResult EcgDecodeBody(TrailerInfo trailer, uint64_t file_bytes, const EcgBodySource &source,
                        const EcgDecodeOptions &options, EcgPicture *picture);

// The rows a picture's body holds whole in a file `file_bytes` long (its
// height at most; all of them when its width is 0).
uint32_t EcgRowsInBody(TrailerInfo trailer, uint64_t file_bytes);

// Where the name starts in `path`: past its last '/', else 0.
size_t EcgNameStart(const std::string &path);

// Whether `text` is well-formed UTF-8 (no overlong forms, nothing past
// U+10FFFF's lead bytes): names that are not are read as Shift-JIS.
bool EcgIsUtf8(const std::string &text);

// `name` with its ASCII capitals made small: two names match ignoring case
// (EcgChooseNameIgnoringCase) exactly when these are equal, so a listing can
// be indexed by it.
std::string EcgFoldAsciiCase(const std::string &name);

// ECG_OK for a picture's trailer, else the refusal that says what it is.
EcgResult EcgPictureKind(TrailerInfo trailer);

#endif
