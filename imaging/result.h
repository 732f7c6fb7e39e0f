// What the imaging library's calls end in (the PNG writers and the PNG
// reader): one result each, with one text each (ImagingResultText), as the
// decoder has EcgResult, so every front end reports them alike and the page
// translates them by name.
#ifndef VEMLOT_IMAGING_RESULT_H
#define VEMLOT_IMAGING_RESULT_H

#include <string>

enum ImagingResult {
  IMAGING_OK = 0,
  IMAGING_NO_PIXELS = 1,      // a picture of width or height 0, which a PNG cannot hold
  IMAGING_TOO_LARGE = 2,      // the memory ran out
  IMAGING_WRITE_FAILED = 3,   // the sink refused bytes; errno holds the number it returned
  IMAGING_READ_FAILED = 4,    // the source failed; errno holds the number it returned
  IMAGING_NOT_PNG = 5,        // no PNG signature at the start
  IMAGING_PNG_CUT_SHORT = 6,  // the PNG ends before its picture does
  IMAGING_PNG_DAMAGED = 7,    // libpng refused it (its words: PngPixels::libpng_words)
  IMAGING_PNG_TOO_LARGE = 8,  // wider or taller than an ECG picture can be
};

// The words a user is told for `result`: "not a PNG file", "too large for
// the memory available", ... Never NULL; static storage.
const char *ImagingResultText(ImagingResult result);

// What a program tells its user after a file's name: ImagingResultText, or
// for a failure the system gave a reason for, that reason in the system's
// words from errno ("No space left on device"; "cannot be read: Input/output
// error").
std::string ImagingFailureText(ImagingResult result);

#endif
