// Where the PNG writers put their bytes: the caller's own destination (a
// file, memory, a browser's buffer), so the encoders do no I/O of their own.
#ifndef VEMLOT_IMAGING_PNG_SINK_H
#define VEMLOT_IMAGING_PNG_SINK_H

#include <stddef.h>

// `write` is called with each run of bytes in file order (`count` > 0) and
// returns 0, or an errno value (ENOSPC, EIO, ...) that stops the writing: no
// further call is made and the writer fails with that reason. The sink
// buffers and flushes as it likes; the writer never asks it to.
struct PngSink {
  int (*write)(void *context, const unsigned char *bytes, size_t count);
  void *context;
};

#endif
