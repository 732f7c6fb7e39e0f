// The indexed PNG writer every front end shares.
#ifndef VEMLOT_IMAGING_PNG_WRITER_H
#define VEMLOT_IMAGING_PNG_WRITER_H

#include "imaging/png_sink.h"
#include "imaging/result.h"
#include "portable/decode.h"

// NORMAL: no larger than the usual tools make, as quickly as that allows.
// BEST: the smallest file this writer can make, whatever the time (for
// archival copies). Both deflate in pieces on up to one thread per
// processor (on the calling thread where none can start or the build has
// none); the bytes never depend on how many there are.
enum PngEffort { PNG_EFFORT_NORMAL, PNG_EFFORT_BEST };

// Writes `picture` (top-down indices, its palette) as an 8-bit indexed PNG to
// `sink`. IMAGING_OK; IMAGING_NO_PIXELS for a picture of width or height 0;
// IMAGING_TOO_LARGE when memory runs out; IMAGING_WRITE_FAILED when the sink
// refused bytes, errno then holding the number it returned. The sink may
// have received part of the file on failure. The palette is written up to
// the highest index the pixels use; the indices are kept as they are.
ImagingResult WriteIndexedPng(const PngSink &sink, const EcgPicture &picture, PngEffort effort);

#endif
