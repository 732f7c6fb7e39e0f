// The shrunk picture as the shell takes it: an HBITMAP.
#ifndef VEMLOT_EXPLORER_COLOUR_BITMAP_H
#define VEMLOT_EXPLORER_COLOUR_BITMAP_H

#include <windows.h>

#include "imaging/thumbnail.h"

// A 32-bit top-down DIB section of `pixels` (B, G, R, then 255 in the byte
// Windows keeps for alpha, so that a host that reads it as alpha sees the
// picture opaque). The caller owns the bitmap (DeleteObject). S_OK, or
// E_OUTOFMEMORY when the system cannot make it (`*bitmap` NULL then).
HRESULT CreateColourBitmap(const RgbPicture &pixels, HBITMAP *bitmap);

#endif
