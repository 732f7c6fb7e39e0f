// ecgconv's outputs are stdio streams (OutputFile): the PNG writers reach
// them through this sink.
#ifndef VEMLOT_PROGUTIL_FILE_SINK_H
#define VEMLOT_PROGUTIL_FILE_SINK_H

#include <errno.h>
#include <stdio.h>

#include "imaging/png_sink.h"

inline int WriteToFile(void *file, const unsigned char *bytes, size_t count) {
  errno = 0;
  if (fwrite(bytes, 1, count, static_cast<FILE *>(file)) == count) return 0;
  return errno != 0 ? errno : EIO;
}

// A sink over `file`, which stays the caller's; what stdio still buffers
// reaches the file (or fails) at the caller's fflush or fclose.
inline PngSink FileSink(FILE *file) { return PngSink{WriteToFile, file}; }

#endif
