// Thumbnails: a picture shrunk to fit a square, in true colour, since the
// mean of several colours is no longer one of the palette's.
//
// Shared by `ecgconv --thumbnail` and the Qt image plug-in, so a file
// manager's thumbnail looks the same whichever desktop made it. Pure: no I/O.
#ifndef VEMLOT_IMAGING_THUMBNAIL_H
#define VEMLOT_IMAGING_THUMBNAIL_H

#include <stdint.h>

#include <vector>

#include "portable/decode.h"

// Red, green and blue bytes per pixel, top row first, rows unpadded.
struct RgbPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<unsigned char> pixels;  // width x height x 3
};

struct PictureSize {
  uint32_t width;
  uint32_t height;
};

// The size of the thumbnail of a `width` x `height` picture whose longer side
// may be at most `longest` pixels: a picture that fits keeps its size (a
// thumbnail is never enlarged); otherwise the longer side becomes `longest`
// and the shorter keeps the proportion, rounded to the nearest pixel and at
// least 1. `longest` is at least 1. This is FitPictureSize in a square.
PictureSize ThumbnailSize(uint32_t width, uint32_t height, uint32_t longest);

// The size of a `width` x `height` picture shrunk to fit a `box_width` x
// `box_height` box (a preview pane, a scaled read): a picture that fits keeps
// its size, never enlarged; otherwise the side that meets the box's edge
// takes the box's length there and the other keeps the proportion, rounded
// to the nearest pixel and at least 1. A box side of 0 counts as 1.
PictureSize FitPictureSize(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height);

// `picture` (decoded ECG_TOP_DOWN) in its palette's colours, shrunk to
// `size`, which is at most its own size each way: every pixel is the mean of
// the colours of the area it covers, each weighed by the part of it covered,
// rounded to the nearest level. At the picture's own size this is exactly its
// colours. Rows the picture leaves out (EcgPicture::rows_left_out) are index
// 0 and cost no work per pixel (one pass over the thumbnail's width each),
// so a damaged file claiming a huge size shrinks in time bounded by its bytes
// plus its claimed height times the thumbnail's width.
RgbPicture ShrinkPicture(const EcgPicture &picture, PictureSize size);

#endif
