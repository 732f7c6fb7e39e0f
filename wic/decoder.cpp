#include "wic/decoder.h"

#include <wincodec.h>

#include <memory>
#include <mutex>
#include <exception>
#include <vector>

#include "com/com_object.h"
#include "imaging/thumbnail.h"
#include "wic/guids.h"
#include "wic/source_transform.h"
#include "wic/stream_picture.h"

namespace {

WICColor Argb(const PaletteColour &colour) {
  return 0xFF000000u | static_cast<WICColor>(colour.red) << 16 | static_cast<WICColor>(colour.green) << 8 | colour.blue;
}

// Bytes per pixel of each format the frame gives, 0 for the others.
UINT BytesPerPixel(const WICPixelFormatGUID &format) {
  if (format == GUID_WICPixelFormat8bppIndexed) return 1;
  if (format == GUID_WICPixelFormat24bppBGR) return 3;
  if (format == GUID_WICPixelFormat32bppBGR || format == GUID_WICPixelFormat32bppBGRA) return 4;
  return 0;
}

// The whole picture for a NULL rectangle; E_INVALIDARG for a rectangle that
// reaches outside `width` x `height`, and for a buffer that cannot hold its
// rows at `stride`.
HRESULT CheckCopy(const WICRect *asked, UINT width, UINT height, UINT pixel_bytes, UINT stride, UINT buffer_size,
                  const BYTE *buffer, WICRect *rect) {
  *rect = asked ? *asked : WICRect{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  if (rect->X < 0 || rect->Y < 0 || rect->Width < 0 || rect->Height < 0 ||
      static_cast<UINT>(rect->X) + static_cast<UINT64>(rect->Width) > width ||
      static_cast<UINT>(rect->Y) + static_cast<UINT64>(rect->Height) > height) {
    return E_INVALIDARG;
  }
  if (rect->Width == 0 || rect->Height == 0) return S_OK;
  UINT64 row_bytes = static_cast<UINT64>(rect->Width) * pixel_bytes;
  if (!buffer || stride < row_bytes) return E_INVALIDARG;
  if (static_cast<UINT64>(stride) * (rect->Height - 1) + row_bytes > buffer_size) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  return S_OK;
}

// The palette indices of `rect`: the body's bytes where the stream held them,
// index 0 past its end.
void CopyIndices(const StreamPicture &picture, const WICRect &rect, UINT stride, BYTE *buffer) {
  const size_t held = picture.body.size();
  for (INT y = 0; y < rect.Height; ++y) {
    BYTE *out = buffer + static_cast<size_t>(stride) * y;
    uint64_t from = PictureRowOffset(picture.width, static_cast<uint32_t>(rect.Y + y)) + static_cast<uint32_t>(rect.X);
    size_t present = from >= held ? 0 : static_cast<size_t>(held - from);
    size_t count = static_cast<size_t>(rect.Width);
    if (present > count) present = count;
    if (present) memcpy(out, picture.body.data() + from, present);
    memset(out + present, 0, count - present);
  }
}

// The largest size within `width` x `height` with the picture's proportions,
// never larger than the picture: the one a scaled read gives exactly. A
// picture with a side of 0 keeps its size: there is nothing to shrink.
void FitSize(const StreamPicture &picture, UINT *width, UINT *height) {
  PictureSize fitted = {picture.width, picture.height};
  if (picture.width != 0 && picture.height != 0) fitted = FitPictureSize(picture.width, picture.height, *width, *height);
  *width = fitted.width;
  *height = fitted.height;
}

// The picture in colour at a size up to its own, as a scaled read made it.
struct ShrunkPicture {
  UINT width, height;
  uint32_t rows;  // rows shrunk from the file's bytes; those below are index 0's colour
  RgbPicture pixels;
};

// The picture in colour at `width` x `height` (at most its own size), by the
// area-averaged shrinking ecgconv's thumbnails use. A whole body is shrunk
// where it lies. A body cut short is index 0 past its end: only the
// thumbnail rows its bytes reach are shrunk, from a copy of their source rows
// padded with index 0, and the rows below are index 0's colour. So a damaged
// file costs its bytes and one thumbnail row's source, not the size its
// trailer claims; the rows shrunk keep the picture's proportion to within
// one source row. Throws std::bad_alloc when memory runs out.
std::shared_ptr<const ShrunkPicture> Shrink(const StreamPicture &picture, UINT width, UINT height) {
  EcgPicture source;
  source.width = picture.width;
  source.height = picture.height;
  source.stride = picture.width;
  source.palette = picture.palette;
  source.indices = const_cast<unsigned char *>(picture.body.data());
  uint32_t shrunk_rows = height;
  std::vector<unsigned char> padded;
  const uint64_t held = picture.body.size();
  if (held < PictureBodyBytes(picture.width, picture.height)) {
    uint64_t rows_held = (held + picture.width - 1) / picture.width;
    uint64_t reached = (rows_held * height + picture.height - 1) / picture.height;
    if (reached == 0) reached = 1;
    uint64_t source_rows = (reached * picture.height + height - 1) / height;
    padded.assign(picture.body.begin(), picture.body.end());
    padded.resize(static_cast<size_t>(source_rows * picture.width), 0);
    source.indices = padded.data();
    source.height = static_cast<uint16_t>(source_rows);
    shrunk_rows = static_cast<uint32_t>(reached);
  }
  auto shrunk = std::make_shared<ShrunkPicture>();
  shrunk->width = width;
  shrunk->height = height;
  shrunk->rows = shrunk_rows;
  shrunk->pixels = ShrinkPicture(source, PictureSize{width, shrunk_rows});
  return shrunk;
}

// `rect` of a shrunk picture, as 24-bit BGR or 32-bit BGRA.
void CopyShrunk(const ShrunkPicture &shrunk, const PaletteColour &background, const WICRect &rect, UINT pixel_bytes,
                UINT stride, BYTE *buffer) {
  const unsigned char index_zero[3] = {background.red, background.green, background.blue};
  for (INT y = 0; y < rect.Height; ++y) {
    uint32_t row = static_cast<uint32_t>(rect.Y + y);
    const unsigned char *from =
        row < shrunk.rows ? &shrunk.pixels.pixels[(static_cast<size_t>(row) * shrunk.width + rect.X) * 3] : index_zero;
    const size_t step = row < shrunk.rows ? 3 : 0;
    BYTE *out = buffer + static_cast<size_t>(stride) * y;
    for (INT x = 0; x < rect.Width; ++x, from += step, out += pixel_bytes) {
      out[0] = from[2];
      out[1] = from[1];
      out[2] = from[0];
      if (pixel_bytes == 4) out[3] = 0xFF;
    }
  }
}

class Frame : public ComObject<IWICBitmapFrameDecode, IWICBitmapSourceTransform> {
 public:
  explicit Frame(std::shared_ptr<const StreamPicture> picture) : picture_(std::move(picture)) {}

  HRESULT STDMETHODCALLTYPE GetSize(UINT *width, UINT *height) override {
    if (!width || !height) return E_INVALIDARG;
    *width = picture_->width;
    *height = picture_->height;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID *format) override {
    if (!format) return E_INVALIDARG;
    *format = GUID_WICPixelFormat8bppIndexed;
    return S_OK;
  }
  // The trailer records no resolution; 96 is what WIC takes for "none".
  HRESULT STDMETHODCALLTYPE GetResolution(double *x, double *y) override {
    if (!x || !y) return E_INVALIDARG;
    *x = *y = 96.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette *palette) override {
    if (!palette) return E_INVALIDARG;
    WICColor colours[PALETTE_ENTRIES];
    for (int i = 0; i < PALETTE_ENTRIES; ++i) colours[i] = Argb(picture_->palette.entries[i]);
    return palette->InitializeCustom(colours, PALETTE_ENTRIES);
  }
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *asked, UINT stride, UINT buffer_size, BYTE *buffer) override {
    WICRect rect;
    HRESULT result = CheckCopy(asked, picture_->width, picture_->height, 1, stride, buffer_size, buffer, &rect);
    if (SUCCEEDED(result)) CopyIndices(*picture_, rect, stride, buffer);
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader **reader) override {
    if (reader) *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext **, UINT *count) override {
    if (count) *count = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource **thumbnail) override {
    if (thumbnail) *thumbnail = nullptr;
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
  }

  // Scaled reads: the indices at the picture's own size; colour at any size
  // up to it, area-averaged, since a mean of colours is no palette entry.
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *asked, UINT width, UINT height, WICPixelFormatGUID *format,
                                       WICBitmapTransformOptions transform, UINT stride, UINT buffer_size,
                                       BYTE *buffer) override {
    if (!format) return E_INVALIDARG;
    if (transform != WICBitmapTransformRotate0) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    UINT pixel_bytes = BytesPerPixel(*format);
    if (pixel_bytes == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (width == 0 || height == 0 || width > picture_->width || height > picture_->height) return E_INVALIDARG;
    bool whole = width == picture_->width && height == picture_->height;
    if (pixel_bytes == 1 && !whole) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    WICRect rect;
    HRESULT result = CheckCopy(asked, width, height, pixel_bytes, stride, buffer_size, buffer, &rect);
    if (FAILED(result) || rect.Width == 0 || rect.Height == 0) return result;
    if (pixel_bytes == 1) {
      CopyIndices(*picture_, rect, stride, buffer);
      return S_OK;
    }
    std::shared_ptr<const ShrunkPicture> shrunk;
    try {
      shrunk = ShrunkTo(width, height);
    } catch (const std::exception &) {
      return E_OUTOFMEMORY;
    }
    if (shrunk->pixels.width != width || shrunk->pixels.height != shrunk->rows) return E_INVALIDARG;
    CopyShrunk(*shrunk, picture_->palette.entries[0], rect, pixel_bytes, stride, buffer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClosestSize(UINT *width, UINT *height) override {
    if (!width || !height) return E_INVALIDARG;
    FitSize(*picture_, width, height);
    return S_OK;
  }
  // Indices and the colour formats stay as asked; any other becomes 32-bit
  // BGRA, the one most clients convert to anyway.
  HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID *format) override {
    if (!format) return E_INVALIDARG;
    if (BytesPerPixel(*format) == 0) *format = GUID_WICPixelFormat32bppBGRA;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform, BOOL *supported) override {
    if (!supported) return E_INVALIDARG;
    *supported = transform == WICBitmapTransformRotate0;
    return S_OK;
  }

 private:
  // The last size shrunk to, kept: a client that reads a scaled picture in
  // bands (as WIC's own pipelines may) would otherwise shrink the whole
  // picture again for every band.
  std::shared_ptr<const ShrunkPicture> ShrunkTo(UINT width, UINT height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shrunk_ || shrunk_->width != width || shrunk_->height != height) shrunk_ = Shrink(*picture_, width, height);
    return shrunk_;
  }

  const std::shared_ptr<const StreamPicture> picture_;
  std::mutex mutex_;
  std::shared_ptr<const ShrunkPicture> shrunk_;
};

class Decoder : public ComObject<IWICBitmapDecoder> {
 public:
  Decoder() { InitializeSRWLock(&lock_); }

  HRESULT STDMETHODCALLTYPE QueryCapability(IStream *stream, DWORD *capability) override {
    if (!stream || !capability) return E_INVALIDARG;
    TrailerInfo trailer;
    ULONGLONG bytes = 0;
    HRESULT result = ReadStreamTrailer(stream, &trailer, &bytes);
    if (FAILED(result)) return result;
    *capability = trailer.kind == TRAILER_IMAGE ? WICBitmapDecoderCapabilityCanDecodeAllImages : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Initialize(IStream *stream, WICDecodeOptions) override {
    if (!stream) return E_INVALIDARG;
    std::shared_ptr<StreamPicture> picture;
    try {
      picture = std::make_shared<StreamPicture>();
    } catch (const std::exception &) {
      return E_OUTOFMEMORY;
    }
    HRESULT result = ReadStreamPicture(stream, picture.get());
    if (FAILED(result)) return result;
    AcquireSRWLockExclusive(&lock_);
    bool again = picture_ != nullptr;
    if (!again) picture_ = std::move(picture);
    ReleaseSRWLockExclusive(&lock_);
    return again ? WINCODEC_ERR_WRONGSTATE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID *format) override {
    if (!format) return E_INVALIDARG;
    *format = GUID_ContainerFormatX680x0Ecg;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo **info) override {
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    IWICImagingFactory *factory = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void **>(&factory));
    if (FAILED(result)) return result;
    IWICComponentInfo *component = nullptr;
    result = factory->CreateComponentInfo(CLSID_VemlotEcgDecoder, &component);
    factory->Release();
    if (FAILED(result)) return result;
    result = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void **>(info));
    component->Release();
    return result;
  }
  // The colours belong to the frame; the container has none of its own.
  HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette *) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }
  HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader **reader) override {
    if (reader) *reader = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource **preview) override {
    if (preview) *preview = nullptr;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext **, UINT *count) override {
    if (count) *count = 0;
    return WINCODEC_ERR_UNSUPPORTEDOPERATION;
  }
  HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource **thumbnail) override {
    if (thumbnail) *thumbnail = nullptr;
    return WINCODEC_ERR_CODECNOTHUMBNAIL;
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(UINT *count) override {
    if (!count) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode **frame) override {
    if (!frame) return E_INVALIDARG;
    *frame = nullptr;
    std::shared_ptr<const StreamPicture> picture = Picture();
    if (!picture) return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    return CreateObject<Frame>(IID_IWICBitmapFrameDecode, reinterpret_cast<void **>(frame), picture);
  }

 private:
  std::shared_ptr<const StreamPicture> Picture() {
    AcquireSRWLockShared(&lock_);
    std::shared_ptr<const StreamPicture> picture = picture_;
    ReleaseSRWLockShared(&lock_);
    return picture;
  }

  SRWLOCK lock_;
  std::shared_ptr<const StreamPicture> picture_;
};

}  // namespace

HRESULT CreateDecoderClassFactory(REFIID iid, void **object) { return CreateClassFactory<Decoder>(iid, object); }
