#include "explorer/colour_bitmap.h"

HRESULT CreateColourBitmap(const RgbPicture &pixels, HBITMAP *bitmap) {
  *bitmap = nullptr;
  // A DIB's sides are LONGs; a picture's are at most 65535.
  if (pixels.width == 0 || pixels.height == 0 || pixels.width > 65535 || pixels.height > 65535) return E_INVALIDARG;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(pixels.height);  // top row first, as the picture's rows come
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!made || !bits) {
    if (made) DeleteObject(made);
    return E_OUTOFMEMORY;
  }
  const unsigned char *from = pixels.pixels.data();
  unsigned char *to = static_cast<unsigned char *>(bits);
  const size_t count = static_cast<size_t>(pixels.width) * pixels.height;
  for (size_t i = 0; i < count; ++i, from += 3, to += 4) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = 0xFF;
  }
  *bitmap = made;
  return S_OK;
}
