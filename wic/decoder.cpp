#include "wic/decoder.h"

#include <wincodec.h>

#include <string.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "com/com_object.h"
#include "format/palette.h"
#include "format/trailer.h"
#include "imaging/thumbnail.h"
#include "portable/decode.h"
#include "portable/source.h"
#include "portable/windows_file.h"
#include "wic/guids.h"
#include "wic/source_transform.h"
#include "wic/stream_source.h"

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

// The picture a decoder was initialised with. Its size is the trailer's,
// known at once; its indices and its colours are read when a client first
// asks for them, each once, so a client that asks only for the size (a
// file list, a layout) costs the stream's last 32 bytes. The decoder holds
// the stream until then, as WIC's own decoders do.
class StreamPicture {
 public:
  StreamPicture(IStream *stream, TrailerInfo trailer, ULONGLONG stream_bytes)
      : stream_(stream), trailer_(trailer), stream_bytes_(stream_bytes), name_(StreamName(stream)) {
    stream_->AddRef();
  }
  ~StreamPicture() {
    stream_->Release();
    EcgFreePicture(&decoded_);
  }
  StreamPicture(const StreamPicture &) = delete;
  StreamPicture &operator=(const StreamPicture &) = delete;

  UINT width() const { return trailer_.width; }
  UINT height() const { return trailer_.height; }

  // The colours: from the file the stream names (companion, default.epl,
  // else the grey ramp); a stream without a name has the grey ramp.
  const PaletteTable &Colours() {
    std::lock_guard<std::mutex> lock(mutex_);
    LoadColours();
    return colours_;
  }

  // The indices, top-down and unpadded, in their colours. Only the rows the
  // stream's bytes reach are held (EcgPicture::rows_left_out): a damaged
  // file costs what its bytes are worth, never the size its trailer claims.
  // S_OK with `*picture` valid while this lives; E_OUTOFMEMORY; or the
  // stream's failure, the same for every later call.
  HRESULT Decoded(const EcgPicture **picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!decode_tried_) {
      decode_tried_ = true;
      LoadColours();
      decoded_.palette = colours_;
      EcgDecodeOptions options;
      options.rows = ECG_ROWS_THE_FILE_HOLDS;
      StreamReader reader = {stream_};
      EcgResult result = EcgDecodeSource(StreamSource(&reader, stream_bytes_), trailer_, options, &decoded_);
      decode_result_ = result == ECG_OK            ? S_OK
                       : result == ECG_TOO_LARGE   ? E_OUTOFMEMORY
                       : FAILED(reader.failure)    ? reader.failure
                                                   : E_FAIL;
    }
    *picture = &decoded_;
    return decode_result_;
  }

 private:
  void LoadColours() {
    if (colours_known_) return;
    SetGreyRamp(&colours_);
    if (!name_.empty()) EcgWindowsLocatePalette(name_, &colours_);
    colours_known_ = true;
  }

  IStream *const stream_;
  const TrailerInfo trailer_;
  const ULONGLONG stream_bytes_;
  const std::wstring name_;
  std::mutex mutex_;
  bool colours_known_ = false;
  PaletteTable colours_;
  bool decode_tried_ = false;
  HRESULT decode_result_ = E_FAIL;
  EcgPicture decoded_;
};

// The palette indices of `rect`: the file's where its bytes reach, index 0
// past them.
void CopyIndices(const EcgPicture &picture, const WICRect &rect, UINT stride, BYTE *buffer) {
  const uint32_t rows_held = picture.height - picture.rows_left_out;
  for (INT y = 0; y < rect.Height; ++y) {
    BYTE *out = buffer + static_cast<size_t>(stride) * y;
    const uint32_t row = static_cast<uint32_t>(rect.Y + y);
    if (row < rows_held) {
      memcpy(out, picture.indices + static_cast<size_t>(row) * picture.stride + rect.X, static_cast<size_t>(rect.Width));
    } else {
      memset(out, 0, static_cast<size_t>(rect.Width));
    }
  }
}

// The largest size within `width` x `height` with the picture's proportions,
// never larger than the picture: the one a scaled read gives exactly. A
// picture with a side of 0 keeps its size: there is nothing to shrink.
void FitSize(UINT full_width, UINT full_height, UINT *width, UINT *height) {
  PictureSize fitted = {full_width, full_height};
  if (full_width != 0 && full_height != 0) fitted = FitPictureSize(full_width, full_height, *width, *height);
  *width = fitted.width;
  *height = fitted.height;
}

// `rect` of a picture shrunk to colour, as 24-bit BGR or 32-bit BGRA.
void CopyShrunk(const RgbPicture &shrunk, const WICRect &rect, UINT pixel_bytes, UINT stride, BYTE *buffer) {
  for (INT y = 0; y < rect.Height; ++y) {
    const unsigned char *from = &shrunk.pixels[(static_cast<size_t>(rect.Y + y) * shrunk.width + rect.X) * 3];
    BYTE *out = buffer + static_cast<size_t>(stride) * y;
    for (INT x = 0; x < rect.Width; ++x, from += 3, out += pixel_bytes) {
      out[0] = from[2];
      out[1] = from[1];
      out[2] = from[0];
      if (pixel_bytes == 4) out[3] = 0xFF;
    }
  }
}

class Frame : public ComObject<IWICBitmapFrameDecode, IWICBitmapSourceTransform> {
 public:
  explicit Frame(std::shared_ptr<StreamPicture> picture) : picture_(std::move(picture)) {}

  HRESULT STDMETHODCALLTYPE GetSize(UINT *width, UINT *height) override {
    if (!width || !height) return E_INVALIDARG;
    *width = picture_->width();
    *height = picture_->height();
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
    const PaletteTable &table = picture_->Colours();
    for (int i = 0; i < PALETTE_ENTRIES; ++i) colours[i] = Argb(table.entries[i]);
    return palette->InitializeCustom(colours, PALETTE_ENTRIES);
  }
  HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect *asked, UINT stride, UINT buffer_size, BYTE *buffer) override {
    WICRect rect;
    HRESULT result = CheckCopy(asked, picture_->width(), picture_->height(), 1, stride, buffer_size, buffer, &rect);
    const EcgPicture *decoded = nullptr;
    if (SUCCEEDED(result) && rect.Width > 0 && rect.Height > 0) result = picture_->Decoded(&decoded);
    if (SUCCEEDED(result) && decoded) CopyIndices(*decoded, rect, stride, buffer);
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
    if (width == 0 || height == 0 || width > picture_->width() || height > picture_->height()) return E_INVALIDARG;
    bool whole = width == picture_->width() && height == picture_->height();
    if (pixel_bytes == 1 && !whole) return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    WICRect rect;
    HRESULT result = CheckCopy(asked, width, height, pixel_bytes, stride, buffer_size, buffer, &rect);
    if (FAILED(result) || rect.Width == 0 || rect.Height == 0) return result;
    const EcgPicture *decoded = nullptr;
    result = picture_->Decoded(&decoded);
    if (FAILED(result)) return result;
    if (pixel_bytes == 1) {
      CopyIndices(*decoded, rect, stride, buffer);
      return S_OK;
    }
    std::shared_ptr<const RgbPicture> shrunk;
    try {
      shrunk = ShrunkTo(*decoded, width, height);
    } catch (const std::exception &) {
      return E_OUTOFMEMORY;
    }
    if (shrunk->width != width || shrunk->height != height) return E_INVALIDARG;
    CopyShrunk(*shrunk, rect, pixel_bytes, stride, buffer);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClosestSize(UINT *width, UINT *height) override {
    if (!width || !height) return E_INVALIDARG;
    FitSize(picture_->width(), picture_->height(), width, height);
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
  // `decoded` in colour at `width` x `height`, by the area-averaged
  // shrinking ecgconv's thumbnails use; rows the file's bytes do not reach
  // cost no work per pixel. The last size shrunk to is kept: a client that
  // reads a scaled picture in bands (as WIC's own pipelines may) would
  // otherwise shrink the whole picture again for every band. Throws
  // std::bad_alloc when memory runs out.
  std::shared_ptr<const RgbPicture> ShrunkTo(const EcgPicture &decoded, UINT width, UINT height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!shrunk_ || shrunk_->width != width || shrunk_->height != height) {
      shrunk_ = std::make_shared<const RgbPicture>(ShrinkPicture(decoded, PictureSize{width, height}));
    }
    return shrunk_;
  }

  const std::shared_ptr<StreamPicture> picture_;
  std::mutex mutex_;
  std::shared_ptr<const RgbPicture> shrunk_;
};

class Decoder : public ComObject<IWICBitmapDecoder> {
 public:
  Decoder() { InitializeSRWLock(&lock_); }

  HRESULT STDMETHODCALLTYPE QueryCapability(IStream *stream, DWORD *capability) override {
    if (!stream || !capability) return E_INVALIDARG;
    TrailerInfo trailer;
    ULONGLONG bytes = 0;
    HRESULT result = ClassifyStream(stream, &trailer, &bytes);
    if (FAILED(result)) return result;
    *capability = trailer.kind == TRAILER_IMAGE ? WICBitmapDecoderCapabilityCanDecodeAllImages : 0;
    return S_OK;
  }
  // Reads the trailer alone: the body and the colours wait until a client
  // asks for pixels or the palette.
  HRESULT STDMETHODCALLTYPE Initialize(IStream *stream, WICDecodeOptions) override {
    if (!stream) return E_INVALIDARG;
    TrailerInfo trailer;
    ULONGLONG stream_bytes = 0;
    HRESULT result = ClassifyStream(stream, &trailer, &stream_bytes);
    if (FAILED(result)) return result;
    if (trailer.kind != TRAILER_IMAGE) return WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    std::shared_ptr<StreamPicture> picture;
    try {
      picture = std::make_shared<StreamPicture>(stream, trailer, stream_bytes);
    } catch (const std::exception &) {
      return E_OUTOFMEMORY;
    }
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
    std::shared_ptr<StreamPicture> picture = Picture();
    if (!picture) return WINCODEC_ERR_NOTINITIALIZED;
    if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
    return CreateObject<Frame>(IID_IWICBitmapFrameDecode, reinterpret_cast<void **>(frame), picture);
  }

 private:
  std::shared_ptr<StreamPicture> Picture() {
    AcquireSRWLockShared(&lock_);
    std::shared_ptr<StreamPicture> picture = picture_;
    ReleaseSRWLockShared(&lock_);
    return picture;
  }

  SRWLOCK lock_;
  std::shared_ptr<StreamPicture> picture_;
};

}  // namespace

HRESULT CreateDecoderClassFactory(REFIID iid, void **object) { return CreateClassFactory<Decoder>(iid, object); }
