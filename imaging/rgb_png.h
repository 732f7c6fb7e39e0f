// Writing a true-colour picture (a thumbnail) as an 8-bit RGB PNG.
#ifndef VEMLOT_IMAGING_RGB_PNG_H
#define VEMLOT_IMAGING_RGB_PNG_H

#include "imaging/png_sink.h"
#include "imaging/result.h"
#include "imaging/thumbnail.h"

// Writes `picture` to `sink` through libpng. IMAGING_OK; IMAGING_NO_PIXELS
// for a picture of width or height 0; IMAGING_WRITE_FAILED when the sink
// refused bytes, errno then holding the number it returned; else
// IMAGING_TOO_LARGE, the memory (libpng fails in no other way on a picture
// it has been given whole). The sink may have received part of the file on
// failure.
ImagingResult WriteRgbPng(const PngSink &sink, const RgbPicture &picture);

#endif
