// The plug-in's reading of a file's trailer, by the path the host gives.
#ifndef VEMLOT_PLUGIN_TRAILER_FILE_H
#define VEMLOT_PLUGIN_TRAILER_FILE_H

#include "format/trailer.h"

// Opens `path` for binary reading, reads at most its last 32 bytes, closes it
// on every path and classifies it. Never fails otherwise: a file that cannot
// be opened is TRAILER_NO_FILE. The file's name plays no part.
TrailerInfo ReadTrailer(const char *path);

#endif
