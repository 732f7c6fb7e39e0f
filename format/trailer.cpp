#include "format/trailer.h"

#include <string.h>

#include "format/bytes.h"

const char TRAILER_TYPE_PICTURE[4] = {'.', 'E', 'C', 'G'};
const char TRAILER_TYPE_PALETTE[4] = {'.', 'E', 'P', 'L'};

namespace {

TrailerKind KindOfTagBlock(const unsigned char tag_block[TRAILER_BLOCK_BYTES]) {
  if (!MatchText4IgnoringCase(tag_block, "EEL ")) return TRAILER_OTHER;
  if (MatchText4IgnoringCase(tag_block + 4, TRAILER_TYPE_PICTURE)) return TRAILER_IMAGE;
  if (MatchText4IgnoringCase(tag_block + 4, TRAILER_TYPE_PALETTE)) return TRAILER_PALETTE;
  return TRAILER_OTHER;
}

}  // namespace

TrailerInfo ClassifyTrailer(const unsigned char *tail, size_t tail_bytes) {
  TrailerInfo info = {TRAILER_OTHER, 0, 0};
  if (tail_bytes < TRAILER_BLOCK_BYTES) return info;
  if (tail_bytes > TRAILER_BYTES) {
    tail += tail_bytes - TRAILER_BYTES;
    tail_bytes = TRAILER_BYTES;
  }
  info.kind = KindOfTagBlock(tail + tail_bytes - TRAILER_BLOCK_BYTES);
  if (info.kind != TRAILER_OTHER && tail_bytes == TRAILER_BYTES) {
    info.width = ReadBigEndian16(tail + 4);
    info.height = ReadBigEndian16(tail + 6);
  }
  return info;
}

void WriteTrailer(const char type[4], uint16_t width, uint16_t height, unsigned char trailer[TRAILER_BYTES]) {
  memset(trailer, 0, TRAILER_BYTES);
  WriteBigEndian16(trailer + 4, width);
  WriteBigEndian16(trailer + 6, height);
  memcpy(trailer + 16, "EEL ", 4);
  memcpy(trailer + 20, type, 4);
}
