// An indexed picture made into an ECG picture as it is: every pixel keeps its
// index, and each palette entry keeps its place, moved ("snapped") to the
// nearest colour the X680x0 shows where it is not one already.
//
//   in:   width x height indices (one byte a pixel, top row first, no padding),
//         and the picture's own palette: 1 to 256 entries of 3 bytes, R G B
//   out:  the same indices, untouched (they are the ECG body as written), and
//         256 colour words (format/palette.h): entry i is entry i given,
//         snapped; entries past those given are 0 (black)
//
//   given palette   R G B | R G B | R G B | ...  (entries x 3 bytes)
//                   entry 0  entry 1  entry 2
//   colour words    w0 w1 w2 ... w(entries-1) 0 0 ... 0   (always 256)
//
// Programs on the X680x0 that use a picture rely on its indices (which entry
// a colour sits in, what index 0 is), so an edited picture must come back with
// the indices it went out with: the encoder (encoder/encoder.h) chooses its own
// order and cannot promise that. The editors' front ends (ecgconv --to-ecg of
// an indexed PNG, the GIMP plug-in, the Qt plug-in's writer) all come here.
//
// Pure: no I/O, no allocation, no platform.
#ifndef VEMLOT_ENCODER_KEPT_INDICES_H
#define VEMLOT_ENCODER_KEPT_INDICES_H

#include <stddef.h>
#include <stdint.h>

#include "encoder/encoder.h"

// What keeping a picture's indices did to its palette.
struct KeptPalette {
  EncodedPalette palette;  // `entries` is the number given, 1 to 256
  // Entries given whose colour the machine cannot show, each moved to the
  // nearest showable colour (used by a pixel or not: the palette file holds
  // them all).
  unsigned snapped;
  // The highest index a pixel uses, 0 for a picture of no pixels: what an
  // `--colours N` limit is checked against.
  unsigned highest_index;
  // Pixels whose index is past the entries given. They show black (those
  // words are 0), as a PNG reader shows an index past a short PLTE.
  uint64_t past_palette;
};

// Snaps `entries` colours of `colours` (the caller's, entries x 3 bytes) into
// `kept`, and looks at the `pixels` indices of `indices` (the caller's, not
// changed; may be NULL when `pixels` is 0) for the highest used and those past
// the palette. ENCODER_BAD_PALETTE, `kept` untouched, for 0 entries or more
// than 256. Never fails otherwise.
EncoderResult KeepIndices(const unsigned char *indices, uint64_t pixels, const uint8_t *colours, unsigned entries,
                          KeptPalette *kept);

// Gives each of the `pixels` RGB pixels of `rgb` (3 bytes each) the index of
// the first entry of `colours` (entries x 3 bytes, at most 256) with exactly
// its colour, writing them to `indices` (the caller's, `pixels` bytes): how an
// RGB picture that carries a palette (a PNG's suggested PLTE) keeps its
// order. Returns false as soon as a pixel's colour is in no entry; `indices`
// is then partly written and meaningless. The first of equal entries wins, so
// a palette that repeats a colour keeps only one index for it.
bool IndexByPalette(const uint8_t *rgb, uint64_t pixels, const uint8_t *colours, unsigned entries,
                    unsigned char *indices);

#endif
