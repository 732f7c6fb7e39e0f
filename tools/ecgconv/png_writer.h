// ecgconv's indexed PNG output.
#ifndef VEMLOT_TOOLS_ECGCONV_PNG_WRITER_H
#define VEMLOT_TOOLS_ECGCONV_PNG_WRITER_H

#include <stdio.h>

#include <string>

#include "portable/decode.h"

// NORMAL: about as small as the usual tools make, and quick. BEST: the
// smallest file this writer can make, whatever the time (for archival copies).
enum PngEffort { PNG_EFFORT_NORMAL, PNG_EFFORT_BEST };

// Writes `picture` (top-down indices, its palette) as an 8-bit indexed PNG to `file`. false with
// `error` set (the system's reason when a write failed; libpng never prints) on failure.
// The palette is written up to the highest index the pixels use; the indices are kept as they are.
bool WriteIndexedPng(FILE *file, const EcgPicture &picture, PngEffort effort, std::string *error);

#endif
