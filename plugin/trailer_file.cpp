#include "plugin/trailer_file.h"

#include <stdio.h>

namespace {

// Reads the block that starts `from_end` bytes before the end of the file.
// Fails on a file too short for it, which fseek refuses as a negative position.
bool ReadBlockFromEnd(FILE *file, long from_end, unsigned char *block) {
  if (fseek(file, -from_end, SEEK_END) != 0) return false;
  return fread(block, 1, TRAILER_BLOCK_BYTES, file) == TRAILER_BLOCK_BYTES;
}

}  // namespace

TrailerInfo ReadTrailer(const char *path) {
  TrailerInfo info = {TRAILER_NO_FILE, 0, 0};
  FILE *file = path ? fopen(path, "rb") : nullptr;
  if (!file) return info;

  // The tag block is read first and the dimension block only for a tagged
  // file, as hosts have always seen this plug-in read.
  unsigned char tail[TRAILER_BYTES];
  size_t tail_bytes = 0;
  if (ReadBlockFromEnd(file, TRAILER_BLOCK_BYTES, tail + TRAILER_BLOCK_BYTES)) {
    tail_bytes = TRAILER_BLOCK_BYTES;
    if (ClassifyTrailer(tail + TRAILER_BLOCK_BYTES, TRAILER_BLOCK_BYTES).kind != TRAILER_OTHER &&
        ReadBlockFromEnd(file, TRAILER_BYTES, tail)) {
      tail_bytes = TRAILER_BYTES;
    }
  }
  fclose(file);
  info = ClassifyTrailer(tail + TRAILER_BYTES - tail_bytes, tail_bytes);
  return info;
}
