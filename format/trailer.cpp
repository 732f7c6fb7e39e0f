#include "format/trailer.h"

#include <stdio.h>

#include "format/bytes.h"

namespace {

// Reads the block that starts `from_end` bytes before the end of the file.
// Fails on a file too short for it, which fseek refuses as a negative position.
bool ReadBlockFromEnd(FILE *file, long from_end, unsigned char block[TRAILER_BLOCK_BYTES]) {
  if (fseek(file, -from_end, SEEK_END) != 0) return false;
  return fread(block, 1, TRAILER_BLOCK_BYTES, file) == TRAILER_BLOCK_BYTES;
}

TrailerKind KindOfTagBlock(const unsigned char tag_block[TRAILER_BLOCK_BYTES]) {
  if (!MatchText4IgnoringCase(tag_block, "EEL ")) return TRAILER_OTHER;
  if (MatchText4IgnoringCase(tag_block + 4, ".ECG")) return TRAILER_IMAGE;
  if (MatchText4IgnoringCase(tag_block + 4, ".EPL")) return TRAILER_PALETTE;
  return TRAILER_OTHER;
}

}  // namespace

TrailerInfo ReadTrailer(const char *path) {
  TrailerInfo info = {TRAILER_NO_FILE, 0, 0};
  FILE *file = path ? fopen(path, "rb") : nullptr;
  if (!file) return info;

  unsigned char block[TRAILER_BLOCK_BYTES];
  info.kind = ReadBlockFromEnd(file, TRAILER_BLOCK_BYTES, block) ? KindOfTagBlock(block) : TRAILER_OTHER;
  // A tagged file of 16 to 31 bytes has no whole dimension block; it then
  // reports 0 x 0, so nothing is ever taken from a partial read.
  if (info.kind != TRAILER_OTHER && ReadBlockFromEnd(file, TRAILER_BYTES, block)) {
    info.width = ReadBigEndian16(block + 4);
    info.height = ReadBigEndian16(block + 6);
  }
  fclose(file);
  return info;
}
