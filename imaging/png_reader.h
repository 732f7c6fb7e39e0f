// Reading any PNG that libpng reads as the 8-bit red, green and blue pixels
// the encoder takes (encoder/encoder.h).
//
// Every colour type and depth is read: indexed, grey and RGB, 1 to 16 bits,
// interlaced or not. 16-bit channels are scaled to 8 bits with rounding, so a
// 16-bit picture of 8-bit colours (each value times 257) reads as those very
// colours. Transparency (an alpha channel or a tRNS colour) is composited
// over a background colour, since an ECG picture has none. Colour values are
// taken as stored: gamma and colour profiles are not applied, as the
// pictures' makers see their values in the tools they drew with.
#ifndef VEMLOT_IMAGING_PNG_READER_H
#define VEMLOT_IMAGING_PNG_READER_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "imaging/result.h"

// Pixel bytes held by malloc: growing them as rows arrive lets the system move
// the pages of a large block (mremap) rather than copy them, so the peak stays
// near the picture's own size instead of old and new blocks side by side.
class PixelBytes {
 public:
  uint8_t *data() { return bytes_.get(); }
  const uint8_t *data() const { return bytes_.get(); }
  uint8_t &operator[](size_t i) { return bytes_.get()[i]; }
  uint8_t operator[](size_t i) const { return bytes_.get()[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { bytes_.reset(), size_ = 0; }
  // Makes room for `bytes`, keeping those held below it; the new ones are
  // not set. False (nothing changed) when the memory is not there.
  bool Resize(size_t bytes);

 private:
  struct Free {
    void operator()(uint8_t *bytes) const;
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
};

struct PngPixels {
  uint16_t width = 0, height = 0;
  PixelBytes rgb;            // width x height x 3 bytes, top row first
  std::string kind;          // as a user is told it: "RGB with alpha, 16 bits", "indexed, 4 bits"
  bool transparent = false;  // some pixel was composited over the background
  // The palette the PNG carries: an indexed PNG's own PLTE, or the suggested
  // one an RGB PNG may hold; each entry as its pixels show it (laid over the
  // background where tRNS makes it transparent). 0 entries for none.
  uint8_t palette[256 * 3];
  unsigned palette_entries = 0;
  // An indexed PNG's own index of each pixel, width x height bytes, as stored
  // (an index past a short PLTE included: its pixels show black); empty for
  // every other kind. With the palette, the picture exactly as it was saved.
  PixelBytes indices;
  // What a refusal leaves for the words a user is told (PngReadFailureText):
  // the size its header claims, once the header was read, and libpng's own
  // words for IMAGING_PNG_DAMAGED ("IHDR: CRC error", "Not enough image data").
  uint32_t claimed_width = 0, claimed_height = 0;
  std::string libpng_words;
};

// Where the reader takes a PNG's bytes from, in order, from its start: the
// caller's own source (a file, memory), so the reader does no I/O of its own.
struct PngSource {
  // Reads up to `count` (> 0) bytes into `to` and sets `*got`: fewer only at
  // the end. Returns 0, or an errno value that stops the reading
  // (IMAGING_READ_FAILED, with errno set to it).
  int (*read)(void *context, unsigned char *to, size_t count, size_t *got);
  void *context;
};

// The largest side an ECG picture's 16-bit width and height can hold.
const uint32_t PNG_READER_LARGEST_SIDE = 65535;

// Reads the PNG from `source`; `background` is red, green, blue.
// IMAGING_OK with `pixels` complete, or the refusal: IMAGING_NOT_PNG,
// IMAGING_PNG_CUT_SHORT, IMAGING_PNG_DAMAGED, IMAGING_PNG_TOO_LARGE (wider
// or taller than 65535), IMAGING_TOO_LARGE (the memory) or
// IMAGING_READ_FAILED. Memory grows with the rows decoded, so a damaged or
// cut-off stream fails having taken about what its rows held, never its
// claimed size; a whole picture peaks near its 3 bytes a pixel (4 for an
// indexed one, its indices kept beside the pixels, and for an interlaced
// one with transparency, whose passes are gathered before compositing).
ImagingResult ReadPng(const PngSource &source, const uint8_t background[3], PngPixels *pixels);

// ReadPng over the `size` bytes at `bytes`, which stay the caller's.
ImagingResult ReadPngBytes(const unsigned char *bytes, size_t size, const uint8_t background[3], PngPixels *pixels);

// The words a user is told for a refusal of ReadPng's: ImagingResultText
// and, where the result has more, its detail: libpng's own words for a
// damaged file, the size of one too large ("is 70000 x 1 pixels; an ECG
// picture is at most 65535 wide and 65535 high"), the system's reason
// (errno) for a failed read.
std::string PngReadFailureText(ImagingResult result, const PngPixels &pixels);

#endif
