// The indexed PNG writer every front end shares.
#ifndef VEMLOT_IMAGING_PNG_WRITER_H
#define VEMLOT_IMAGING_PNG_WRITER_H

#include <string>

#include "imaging/png_sink.h"
#include "portable/decode.h"

// NORMAL: about as small as the usual tools make, and quick. BEST: the
// smallest file this writer can make, whatever the time (for archival copies).
enum PngEffort { PNG_EFFORT_NORMAL, PNG_EFFORT_BEST };

// Writes `picture` (top-down indices, its palette) as an 8-bit indexed PNG to `sink`. false with
// `error` set on failure: strerror of the sink's error number when a write failed, else the
// memory or a picture without pixels. The sink may have received part of the file then.
// The palette is written up to the highest index the pixels use; the indices are kept as they are.
bool WriteIndexedPng(const PngSink &sink, const EcgPicture &picture, PngEffort effort, std::string *error);

#endif
