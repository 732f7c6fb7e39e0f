// Making an ECG picture from ordinary pixels: a palette of colours the X680x0
// can show and one palette index a pixel.
//
//   in:   width x height pixels of 3 bytes, red green blue, top row first, no padding
//   out:  width x height indices in the same order (an ECG body as it is
//         written), and up to 256 colour words (format/palette.h), bit 0 zero
//
// The machine shows 32 levels a channel, so a colour it can show ("showable")
// is three 5-bit levels; NearestLevel moves an 8-bit channel onto them. A
// picture goes one of four ways, chosen from its colours and the options:
//
//   exact      every pixel is already showable and there are at most `colours`
//              of them: decoding gives back the very pixels
//   nearest    each pixel moved to its nearest showable colour leaves at most
//              `colours`: those are the palette, and without dither no pixel
//              could be closer (dithered, smooth parts mix neighbouring ones)
//   quantised  more than that: median cut over the showable colours, refined
//              by k-means into exactly `colours` entries, then every pixel
//              mapped with the dither asked for
//   mapped     a palette was given: every pixel mapped onto it, dithered unless
//              every pixel is one of its colours (then exact)
//
// Dithering spreads the error between the colour wanted and the entry given,
// in the quantised, mapped and nearest ways; the exact way has none. A pixel
// whose colour is an entry always gets that entry, under every dither.
// Diffusion spreads the lattice's own rounding too, but only where the
// picture is smooth (small steps near, no edge or grain): there bands would
// show; edges keep each pixel's nearest colour. Under either dither a flat
// area (a square of 2 x 2 of one colour) outside the smooth parts is one
// entry, its nearest (onto a given palette: where one is within a level on
// every channel, else it is dithered to show its shade). Pixel art enlarged
// by repeating pixels, blocks on a grid, is mapped one pixel a block, each
// block one entry under every dither.
//
// No I/O and no platform. Working memory (a 32768-cell histogram, the
// colours seen: sorted, or for large pictures a 2 MiB table of bits, two
// rows of dithering errors, a few rows of counts of where the picture is
// smooth and where flat, a 64 KiB table of each showable colour's entry; for
// enlarged pixel art, one pixel of each block and its index) comes from the
// C++ heap; running out is a result, never an exception.
#ifndef VEMLOT_ENCODER_ENCODER_H
#define VEMLOT_ENCODER_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include "format/palette.h"

enum EncoderResult {
  ENCODER_OK = 0,
  ENCODER_BAD_COLOURS = 1,  // `colours` outside 2 to 256
  ENCODER_BAD_PALETTE = 2,  // a given palette of no entries, or more than 256
  ENCODER_NO_MEMORY = 3,    // the working memory could not be had
};

// The words a user is told for `result`; never NULL, static storage.
const char *EncoderResultText(EncoderResult result);

enum EncoderDither {
  ENCODER_DITHER_NONE = 0,       // each pixel its nearest entry: sharpest, bands in gradients
  ENCODER_DITHER_ORDERED = 1,    // an 8 x 8 Bayer threshold: a regular, stable texture
  ENCODER_DITHER_DIFFUSION = 2,  // Floyd-Steinberg, serpentine: the closest look for photographs
};

enum EncoderMethod { ENCODER_EXACT = 0, ENCODER_NEAREST = 1, ENCODER_QUANTISED = 2, ENCODER_MAPPED = 3 };

struct EncoderOptions {
  // Entries the palette may hold, 2 to 256: 256 is all an ECG picture's
  // one-byte indices reach; one colour gives no picture worth making.
  unsigned colours = PALETTE_ENTRIES;
  // Diffusion by default: pictures that need dithering at all are mostly
  // photographs and gradients, where it looks closest to the original and
  // leaves no bands, while flat artwork, edges and every pixel whose colour
  // is an entry stay as they are, so it costs nothing where no dither is wanted.
  EncoderDither dither = ENCODER_DITHER_DIFFUSION;
  // Words to map onto instead of making a palette (their bit 0 is ignored),
  // owned by the caller; NULL to make one. `colours` does not apply then.
  const uint16_t *palette = nullptr;
  unsigned palette_entries = 0;  // 1 to 256
};

// What a picture's colours are, and what encoding it does with the options.
struct EncoderSurvey {
  uint32_t colours;           // distinct colours of the pixels as given, up to 2^24
  uint32_t showable_colours;  // distinct colours once each is moved to its nearest showable one
  EncoderMethod method;
  bool exact;                 // decoding gives back the very pixels
  unsigned entries;           // the entries the palette made will hold, 1 to 256 (0 for no pixels)
};

// The palette made: `entries` words in use, the rest 0 (black), so the whole
// table can be written as a 256-entry palette file.
struct EncodedPalette {
  uint16_t words[PALETTE_ENTRIES];
  unsigned entries;
};

// Looks at the pixels without encoding them (for a report of what would be
// done). `rgb` holds width x height x 3 bytes, owned by the caller. On failure
// `survey` is untouched.
EncoderResult SurveyPicture(const uint8_t *rgb, uint16_t width, uint16_t height, const EncoderOptions &options,
                            EncoderSurvey *survey);

// Encodes the pixels: writes width x height bytes to `indices` (the caller's,
// every one below palette->entries) and the palette. `survey` (may be NULL)
// gets what SurveyPicture would give. On failure nothing is written. A picture
// with no pixels gets an empty palette.
EncoderResult EncodePicture(const uint8_t *rgb, uint16_t width, uint16_t height, const EncoderOptions &options,
                            unsigned char *indices, EncodedPalette *palette, EncoderSurvey *survey);

#endif
