// The choices WriteIndexedPng makes for itself, open to tests so that every
// filter and both compressors can be checked against a real decoder.
#ifndef VEMLOT_IMAGING_PNG_WRITER_SETTINGS_H
#define VEMLOT_IMAGING_PNG_WRITER_SETTINGS_H

#include <stddef.h>

#include "imaging/png_writer.h"

// PNG's five row filters, and two ways of choosing one for each row: the
// filter whose output bytes, read as signed, have the smallest sum of
// magnitudes (the classic heuristic, made for photographs), and the one whose
// bytes have the fewest bits of entropy as a set (which often keeps indexed
// rows unfiltered, where they repeat).
enum PngRowFilter {
  PNG_ROW_NONE = 0,
  PNG_ROW_SUB = 1,
  PNG_ROW_UP = 2,
  PNG_ROW_AVERAGE = 3,
  PNG_ROW_PAETH = 4,
  PNG_ROW_EACH_ROW = 5,
  PNG_ROW_EACH_ROW_BY_ENTROPY = 6,
  PNG_ROW_BY_TRIAL = 7,  // chosen per picture by compressing sampled rows with each
};

struct PngWriterSettings {
  PngRowFilter filter = PNG_ROW_BY_TRIAL;
  // Filtered pixels up to this many bytes are deflated in one piece (by
  // libdeflate, or by zlib where the trial finds it smaller); larger pictures
  // stream through zlib so that memory stays near the picture's own size.
  size_t most_bytes_in_one_piece = static_cast<size_t>(256) << 20;
};

ImagingResult WriteIndexedPngWithSettings(const PngSink &sink, const EcgPicture &picture, PngEffort effort,
                                          const PngWriterSettings &settings);

struct PngDeflater {
  bool zlib;  // zlib's deflate, else libdeflate's
  int level;  // zlib's 1 to 9, libdeflate's 1 to 12
  // The filtered bytes of each piece deflated side by side (whole rows, at
  // least one), or more where the picture would be cut in more pieces than
  // png_writer.cpp allows.
  size_t piece_bytes;
};

// What the trial finds for `picture`: the filters from smallest to largest
// on its sample (never PNG_ROW_BY_TRIAL), and the deflater the whole picture
// is worth at the normal effort.
struct PngTrial {
  PngRowFilter ranked[PNG_ROW_BY_TRIAL];
  PngDeflater deflater;
};
PngTrial TryPngRowFilters(const EcgPicture &picture);

#endif
