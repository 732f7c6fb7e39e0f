#include "format/palette.h"

#include <string.h>

#include "format/bytes.h"

namespace {

uint8_t WidenLevel(unsigned level) { return static_cast<uint8_t>((level << 3) | (level >> 2)); }

}  // namespace

PaletteColour ConvertColourWord(uint16_t word) {
  PaletteColour entry;
  entry.green = WidenLevel((word >> 11) & 0x1F);
  entry.red = WidenLevel((word >> 6) & 0x1F);
  entry.blue = WidenLevel((word >> 1) & 0x1F);
  entry.reserved = 0;
  return entry;
}

uint16_t MakeColourWord(unsigned red, unsigned green, unsigned blue) {
  return static_cast<uint16_t>(((green & 0x1F) << 11) | ((red & 0x1F) << 6) | ((blue & 0x1F) << 1));
}

unsigned NearestLevel(uint8_t value) {
  // Widening is not v * 255 / 31 exactly, so the nearest level is chosen by
  // comparing the two widened candidates rather than by rounding a division.
  unsigned low = value >> 3;
  unsigned best = low;
  int best_distance = 256;
  for (unsigned level = low > 0 ? low - 1 : 0; level <= low + 1 && level < PALETTE_LEVELS; ++level) {
    int distance = static_cast<int>(WidenLevel(level)) - value;
    if (distance < 0) distance = -distance;
    if (distance < best_distance) {
      best = level;
      best_distance = distance;
    }
  }
  return best;
}

void SetGreyRamp(PaletteTable *table) {
  for (int i = 0; i < PALETTE_ENTRIES; ++i) {
    uint8_t level = static_cast<uint8_t>(i);
    PaletteColour grey = {level, level, level, 0};
    table->entries[i] = grey;
  }
}

long PaletteBodyBytes(TrailerInfo trailer) {
  switch (trailer.kind) {
    case TRAILER_PALETTE: {
      uint32_t words = static_cast<uint32_t>(trailer.width) * trailer.height;
      return words >= PALETTE_ENTRIES ? PALETTE_READ_BYTES : static_cast<long>(words * 2);
    }
    case TRAILER_OTHER:
      return PALETTE_READ_BYTES;
    default:
      return -1;
  }
}

void ConvertPaletteBody(const unsigned char *body, size_t body_bytes, PaletteTable *table) {
  // Zeroed so that entries past the end of a short body are black.
  unsigned char words[PALETTE_READ_BYTES] = {0};
  if (body_bytes > PALETTE_READ_BYTES) body_bytes = PALETTE_READ_BYTES;
  if (body_bytes > 0) memcpy(words, body, body_bytes);
  for (int i = 0; i < PALETTE_ENTRIES; ++i) table->entries[i] = ConvertColourWord(ReadBigEndian16(words + 2 * i));
}

int ConvertPaletteFile(const unsigned char *file, size_t file_bytes, PaletteTable *table) {
  size_t tail_bytes = file_bytes < TRAILER_BYTES ? file_bytes : TRAILER_BYTES;
  long body_bytes = PaletteBodyBytes(ClassifyTrailer(file + file_bytes - tail_bytes, tail_bytes));
  if (body_bytes < 0) return 1;
  size_t usable = static_cast<size_t>(body_bytes) < file_bytes ? static_cast<size_t>(body_bytes) : file_bytes;
  ConvertPaletteBody(file, usable, table);
  return 0;
}
