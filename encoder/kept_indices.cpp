#include "encoder/kept_indices.h"

#include <string.h>

#include <algorithm>

#include "format/palette.h"

namespace {

uint32_t ColourKey(const uint8_t rgb[3]) { return static_cast<uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]; }

}  // namespace

EncoderResult KeepIndices(const unsigned char *indices, uint64_t pixels, const uint8_t *colours, unsigned entries,
                          KeptPalette *kept) {
  if (entries == 0 || entries > PALETTE_ENTRIES) return ENCODER_BAD_PALETTE;
  memset(kept->palette.words, 0, sizeof kept->palette.words);
  kept->palette.entries = entries;
  kept->snapped = 0;
  for (unsigned i = 0; i < entries; ++i) {
    const uint8_t *rgb = colours + 3 * i;
    const uint16_t word = MakeColourWord(NearestLevel(rgb[0]), NearestLevel(rgb[1]), NearestLevel(rgb[2]));
    const PaletteColour shown = ConvertColourWord(word);
    if (shown.red != rgb[0] || shown.green != rgb[1] || shown.blue != rgb[2]) ++kept->snapped;
    kept->palette.words[i] = word;
  }
  // A count of each index is 256 sums per picture instead of a branch per
  // pixel on the largest seen.
  uint64_t used[PALETTE_ENTRIES] = {};
  for (uint64_t p = 0; p < pixels; ++p) ++used[indices[p]];
  kept->highest_index = 0;
  kept->past_palette = 0;
  for (unsigned i = 0; i < PALETTE_ENTRIES; ++i) {
    if (!used[i]) continue;
    kept->highest_index = i;
    if (i >= entries) kept->past_palette += used[i];
  }
  return ENCODER_OK;
}

bool IndexByPalette(const uint8_t *rgb, uint64_t pixels, const uint8_t *colours, unsigned entries,
                    unsigned char *indices) {
  if (entries > PALETTE_ENTRIES) return false;
  // Colour then index in one number: sorted, the first of equal colours is
  // the lowest index, the one kept.
  uint32_t sorted[PALETTE_ENTRIES];
  for (unsigned i = 0; i < entries; ++i) sorted[i] = ColourKey(colours + 3 * i) << 8 | i;
  std::sort(sorted, sorted + entries);
  // Neighbouring pixels mostly share a colour, so the last one found is
  // tried before a search.
  uint32_t last_key = 0xFFFFFFFF;
  unsigned char last_index = 0;
  for (uint64_t p = 0; p < pixels; ++p, rgb += 3) {
    const uint32_t key = ColourKey(rgb);
    if (key != last_key) {
      const uint32_t *found = std::lower_bound(sorted, sorted + entries, key << 8);
      if (found == sorted + entries || (*found >> 8) != key) return false;
      last_key = key;
      last_index = static_cast<unsigned char>(*found & 0xFF);
    }
    indices[p] = last_index;
  }
  return true;
}
