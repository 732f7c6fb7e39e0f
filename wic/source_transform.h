// IWICBitmapSourceTransform, which MinGW-w64's wincodec.h does not declare:
// the interface through which WIC's clients (the shell's thumbnails among
// them) ask a frame for pixels already scaled, as Microsoft documents it.
#ifndef VEMLOT_WIC_SOURCE_TRANSFORM_H
#define VEMLOT_WIC_SOURCE_TRANSFORM_H

#include <wincodec.h>

// {3B16811B-6A43-4ec9-B713-3D5A0C13B940}
MIDL_INTERFACE("3b16811b-6a43-4ec9-b713-3d5a0c13b940")
IWICBitmapSourceTransform : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *rect, UINT width, UINT height,
                                               WICPixelFormatGUID *format, WICBitmapTransformOptions transform,
                                               UINT stride, UINT buffer_size, BYTE *buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT *width, UINT *height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID *format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL *supported) = 0;
};
__CRT_UUID_DECL(IWICBitmapSourceTransform, 0x3b16811b, 0x6a43, 0x4ec9, 0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40)

#endif
