// Writing a true-colour picture (a thumbnail) as an 8-bit RGB PNG.
#ifndef VEMLOT_IMAGING_RGB_PNG_H
#define VEMLOT_IMAGING_RGB_PNG_H

#include <string>

#include "imaging/png_sink.h"
#include "imaging/thumbnail.h"

// Writes `picture` to `sink` through libpng at its default settings. false
// with `error` set on failure: strerror of the sink's error number when a
// write failed, else libpng's reason (which it never prints) or the memory.
// The sink may have received part of the file then.
bool WriteRgbPng(const PngSink &sink, const RgbPicture &picture, std::string *error);

#endif
