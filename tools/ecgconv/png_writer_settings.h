// The choices WriteIndexedPng makes for itself, open to tests so that every
// filter and both compressors can be checked against a real decoder.
#ifndef VEMLOT_TOOLS_ECGCONV_PNG_WRITER_SETTINGS_H
#define VEMLOT_TOOLS_ECGCONV_PNG_WRITER_SETTINGS_H

#include <stddef.h>

#include "tools/ecgconv/png_writer.h"

// PNG's five row filters, and one more choice: for each row, the filter
// whose output bytes, read as signed, have the smallest sum of magnitudes.
enum PngRowFilter {
  PNG_ROW_NONE = 0,
  PNG_ROW_SUB = 1,
  PNG_ROW_UP = 2,
  PNG_ROW_AVERAGE = 3,
  PNG_ROW_PAETH = 4,
  PNG_ROW_EACH_ROW = 5,
  PNG_ROW_BY_TRIAL = 6,  // chosen per picture by compressing sampled rows with each
};

struct PngWriterSettings {
  PngRowFilter filter = PNG_ROW_BY_TRIAL;
  // Filtered pixels up to this many bytes are deflated in one piece by
  // libdeflate (smaller and faster); larger pictures stream through zlib so
  // that memory stays near the picture's own size.
  size_t most_bytes_in_one_piece = static_cast<size_t>(256) << 20;
};

bool WriteIndexedPngWithSettings(FILE *file, const EcgPicture &picture, PngEffort effort,
                                 const PngWriterSettings &settings, std::string *error);

// The filter the trial picks for `picture` (never PNG_ROW_BY_TRIAL).
PngRowFilter ChoosePngRowFilter(const EcgPicture &picture);

#endif
